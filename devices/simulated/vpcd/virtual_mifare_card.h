// The card lying on the simulated Mifare encoder, presented as a contactless
// PC/SC reader of one family presents a Mifare Classic 1K: the reader's answer to
// reset for it and the storage-card commands in the dialect of the family's
// reader profile (hardware/pcsc/reader_profiles.h): GET DATA, LOAD KEYS with the
// family's key structure and key numbers (or key types), its AUTHENTICATE form,
// READ BINARY and UPDATE BINARY of 16-byte blocks, the family's good-write
// signal. A refused key or block gets the family's first refusal word; a key
// command of another dialect (another key structure, a key number the family
// does not have, the other AUTHENTICATE form) gets what the family answers
// such a command with. Of the two AUTHENTICATE forms a virtual reader takes only
// the one its profile names.
//
// The virtual reader drives the simulated encoder's reader module, so every rule
// of the chip and every fault armed with vtsim mifare holds: a powered card is one
// card session on the encoder (powering on activates the card: request,
// anticollision, select); a card that leaves in the middle of a command gets the
// reader no answer; the family's signal is the encoder's. The card is in the
// reader while one lies on the encoder (attached on a port) and the "no card"
// fault is not armed.
#pragma once

#include <array>
#include <optional>

#include "hardware/pcsc/reader_profiles.h"
#include "simulated/mifare/mifare_classic.h"
#include "simulated/mifare/simulated_rc500.h"
#include "simulated/vpcd/command_apdu.h"
#include "simulated/vpcd/virtual_card.h"

namespace vt::dev::vpcd {

class VirtualMifareCard final : public VirtualCard {
public:
    explicit VirtualMifareCard(const pcsc::ReaderProfile& profile = pcsc::GenericProfile()) : profile_(profile) {}

    bool present() override;
    Bytes atr() override;
    void powerOn() override;
    void powerOff() override;
    std::optional<Bytes> answer(const Bytes& command) override;

    const pcsc::ReaderProfile& profile() const { return profile_; }

private:
    std::optional<Bytes> getData(const CommandApdu& c);
    std::optional<Bytes> loadKeys(const CommandApdu& c);
    // data: version 01, block MSB, block LSB, key type, key number.
    std::optional<Bytes> generalAuthenticate(const CommandApdu& c);
    std::optional<Bytes> authenticate(uint8_t block, uint8_t type, uint8_t keyNumber);
    std::optional<Bytes> readBinary(const CommandApdu& c);
    std::optional<Bytes> updateBinary(const CommandApdu& c);
    std::optional<Bytes> signal(const Bytes& command);
    // The key memory entry a key number names in this dialect; nullopt: none.
    std::optional<std::size_t> keyEntry(uint8_t loadP2OrKeyNumber, bool forLoading, uint8_t keyType) const;
    // The answer for a result of the reader module.
    std::optional<Bytes> outcome(uint8_t result, const Bytes& data = {}) const;

    const pcsc::ReaderProfile& profile_;
    SimulatedRc500 module_{true};  // every change shows at once: the card stays powered while a program holds it
    bool open_ = false;
    std::optional<uint32_t> serial_;  // the activated card's serial
    // The reader's key memory: by the profile's key numbers, or by key type (A, B).
    std::array<std::optional<MifareKey>, 2> keys_;
};

}  // namespace vt::dev::vpcd
