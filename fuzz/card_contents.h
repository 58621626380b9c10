// Card contents as the read_card fuzz target takes them, shared with the seed
// maker: a technology byte, then the raw bytes of the card's record area as the
// chip stores them (scrambled, with its check), laid onto a card prepared for
// this hotel on the simulated workstation.
//   Mifare   blocks 4, 5, 6 of sector 1 (48 bytes); the trailer keeps the keys
//   SLE4442  main memory addresses 32..63 (the record and the card identity)
//   T5557    blocks 1..7 (28 bytes)
// Bytes the input does not give are zero. A sealed card takes the bytes as the
// unscrambled image instead and protects them the way the drivers do (record
// check, scramble), so that arbitrary contents pass the check and reach the
// decoding.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cards/protection.h"
#include "cards/site_constants.h"
#include "simulated/contact/contact_reader_station.h"
#include "blank_cards.h"
#include "drivers/mifare_preparation.h"
#include "simulated/lockdev/lock_device_station.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "session/session.h"

namespace vt::fuzz {

enum class CardKind : uint8_t { Mifare = 0, Sle4442 = 1, T5557 = 2 };

inline constexpr int kMifarePort = 1, kContactPort = 2, kTemicPort = 3;
inline constexpr int kMifareSector = 1;
inline constexpr std::array<uint8_t, 4> kSystemPassword = {0xE6, 0x94, 0x2B, 0x7D};  // Pass 7D2B94E6
inline constexpr dev::MifareUid kMifareUid = {0x5C, 0x91, 0x0E, 0xA7};
inline constexpr std::array<uint8_t, 3> kContactIdentity = {0x0C, 0x4F, 0x81};
inline constexpr std::array<uint8_t, 2> kT5557Identity = {0x3E, 0x07};
inline constexpr std::size_t kSle4442First = 32, kSle4442Bytes = 32;

inline std::size_t RawSize(CardKind kind) {
    switch (kind) {
        case CardKind::Mifare: return 48;
        case CardKind::Sle4442: return kSle4442Bytes;
        default: return 28;
    }
}

// The readers on their ports, each once per process.
inline void AttachReaders() {
    dev::UpdateMifareEncoder(dev::DeviceFolder(), [](dev::MifareEncoderState& s) {
        s.port = kMifarePort;
        return true;
    });
    dev::ContactReaderStation().attach(kContactPort);
    dev::TemicEncoderStation().attach(kTemicPort);
}

// The encoder session of a card of this kind, as EncodeInit leaves it.
inline void StartSession(CardKind kind) {
    ResetSessionForTesting();
    EncoderSession& s = Session();
    s.technology = kind == CardKind::Mifare ? kTechMifare : kind == CardKind::Sle4442 ? kTechSle4442 : kTechT5557;
    s.port = static_cast<uint8_t>(kind == CardKind::Mifare ? kMifarePort
                                  : kind == CardKind::Sle4442 ? kContactPort
                                                              : kTemicPort);
    s.mifareSector = kMifareSector;
    s.systemPassword = kSystemPassword;
}

enum class Contents { AsPrepared, Raw, Sealed };

// Lays a prepared card of this kind on its reader, with the bytes over its
// record area as they are or sealed (or the card as the card maker leaves it).
inline void PlaceCard(CardKind kind, std::span<const uint8_t> given, Contents contents = Contents::Raw) {
    const bool asPrepared = contents == Contents::AsPrepared;
    std::vector<uint8_t> bytes(RawSize(kind), 0);
    std::copy_n(given.begin(), std::min(given.size(), bytes.size()), bytes.begin());
    if (contents == Contents::Sealed && kind != CardKind::T5557) {
        // The record check tied to the first identity byte, then the scramble.
        const uint8_t id0 = kind == CardKind::Mifare ? kMifareUid[0] : kContactIdentity[0];
        SetRecordCheck(bytes.data(), id0);
        ScrambleImage(bytes.data(), kProtectedLength);
        if (kind == CardKind::Sle4442)  // the identity stays the card's own
            for (std::size_t i = 0; i < 4; ++i) bytes[28 + i] = i < 3 ? kContactIdentity[i] : Crc8Maxim(kContactIdentity.data(), 3);
    }
    switch (kind) {
        case CardKind::Mifare: {
            auto card = dev::MifareClassic1K::Factory(kMifareUid);
            auto blocks = PreparedSectorBlocks(kMifareUid, PreparationPassword(0, 0), {}, false);
            for (int k = 0; k < 4; ++k) card.rawBlock(kMifareSector * 4 + k) = blocks[k];
            if (!asPrepared)
                for (int k = 0; k < 3; ++k)
                    std::copy_n(bytes.begin() + 16 * k, 16, card.rawBlock(kMifareSector * 4 + k).begin());
            dev::UpdateMifareEncoder(dev::DeviceFolder(), [&](dev::MifareEncoderState& s) {
                s.placeCard(card);
                return true;
            });
            break;
        }
        case CardKind::Sle4442: {
            auto card = PrepareSle4442(kContactIdentity, Site().pscConstant, kSystemPassword);
            if (!asPrepared) card.prepare(bytes, kSle4442First);
            dev::ContactReaderStation().insert(card);
            break;
        }
        case CardKind::T5557: {
            auto card = PrepareT5557(kT5557Identity, kSystemPassword);
            if (contents == Contents::Sealed) {
                ImageBytes image{};
                std::copy_n(bytes.begin(), image.size(), image.begin());
                PutT5557Image(card, image);
            } else if (!asPrepared)
                for (int b = 1; b <= 7; ++b) {
                    dev::T5557::Block block;
                    std::copy_n(bytes.begin() + 4 * (b - 1), 4, block.begin());
                    card.setBlock(b, block);
                }
            dev::TemicEncoderStation().put(card);
            break;
        }
    }
}

// The raw record area of the card on the reader of this kind (empty when none).
inline std::vector<uint8_t> RawContents(CardKind kind) {
    std::vector<uint8_t> out;
    switch (kind) {
        case CardKind::Mifare: {
            auto state = dev::ReadMifareEncoder(dev::DeviceFolder());
            if (!state.card) break;
            const auto& memory = state.card->chip.memory();
            for (int k = 0; k < 3; ++k) {
                const auto& block = memory.at(static_cast<std::size_t>(kMifareSector * 4 + k));
                out.insert(out.end(), block.begin(), block.end());
            }
            break;
        }
        case CardKind::Sle4442: {
            auto card = dev::ContactReaderStation().sle4442();
            if (!card) break;
            for (std::size_t i = 0; i < kSle4442Bytes; ++i) out.push_back(card->at(kSle4442First + i));
            break;
        }
        case CardKind::T5557: {
            auto card = dev::TemicEncoderStation().card();
            if (!card) break;
            for (int b = 1; b <= 7; ++b) out.insert(out.end(), card->block(b).begin(), card->block(b).end());
            break;
        }
    }
    return out;
}

}  // namespace vt::fuzz
