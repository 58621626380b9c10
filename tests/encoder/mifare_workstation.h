// A simulated workstation for the Mifare card path: a private device folder with
// the encoder attached on COM3, and an encoder session for Mifare cards on
// sector 1 with the default system password (whose bytes 2-3 are the site's
// fixed card password bytes, so prepared cards open with it).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "drivers/mifare_card_io.h"
#include "drivers/mifare_preparation.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "session/session.h"
#include "support/scratch_dir.h"

class MifareWorkstation : public vt::test::DeviceFolderFixture {
protected:
    static constexpr int kEncoderPort = 3;
    static constexpr vt::dev::MifareUid kUid = {0x5C, 0x91, 0x0E, 0xA7};
    static constexpr std::array<uint8_t, 4> kSystemPassword = {0xE6, 0x94, 0x2B, 0x7D};

    void SetUp() override {
        DeviceFolderFixture::SetUp();
        vt::ResetSessionForTesting();
        vt::EncoderSession& s = vt::Session();
        s.technology = vt::kTechMifare;
        s.port = kEncoderPort;
        s.mifareSector = 1;
        s.systemPassword = kSystemPassword;
        change([](vt::dev::MifareEncoderState& st) { st.port = kEncoderPort; });
    }

    void change(const std::function<void(vt::dev::MifareEncoderState&)>& fn) {
        vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [&](vt::dev::MifareEncoderState& s) {
            fn(s);
            return true;
        });
    }
    vt::dev::MifareEncoderState state() const { return vt::dev::ReadMifareEncoder(vt::dev::DeviceFolder()); }
    // The memory of the card lying on the encoder.
    vt::dev::MifareMemory card() const {
        auto s = state();
        EXPECT_TRUE(s.card.has_value()) << "no card on the encoder";
        return s.card ? s.card->chip.memory() : vt::dev::MifareMemory{};
    }

    // Cards to lay on the encoder.
    static vt::dev::MifareClassic1K factoryCard(const vt::dev::MifareUid& uid = kUid) {
        return vt::dev::MifareClassic1K::Factory(uid);
    }
    // As preparing with the given card password bytes 2-3 leaves it (the site's by default).
    static vt::dev::MifareClassic1K preparedCard(const vt::dev::MifareUid& uid = kUid, uint8_t sector = 1,
                                                 std::optional<std::array<uint8_t, 2>> passwordHigh = std::nullopt) {
        auto card = factoryCard(uid);
        auto password = vt::PreparationPassword(0, 0);
        if (passwordHigh) password[2] = (*passwordHigh)[0], password[3] = (*passwordHigh)[1];
        auto blocks = vt::PreparedSectorBlocks(uid, password, {}, false);
        for (int k = 0; k < 4; ++k) card.rawBlock(sector * 4 + k) = blocks[k];
        return card;
    }
    void put(const vt::dev::MifareClassic1K& chip) {
        change([&](vt::dev::MifareEncoderState& s) { s.placeCard(chip); });
    }
};
