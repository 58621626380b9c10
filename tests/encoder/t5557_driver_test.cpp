// The T5557 card driver on the simulated TEMIC encoder.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "simulated/simulated_backend.h"
#include "simulated/bridge/sim_bridges.h"
#include "cards/protection.h"
#include "blank_cards.h"
#include "drivers/t5557_driver.h"
#include "simulated/lockdev/lock_device_station.h"
#include "simulated/lockdev/simulated_lock_device.h"
#include "session/port_discovery.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

using vt::dev::T5557;
using vt::dev::TemicEncoderFaults;
using vt::dev::TemicEncoderStation;

const std::array<uint8_t, 2> kIdentity{0xA1, 0xB2};
const std::array<uint8_t, 4> kPassword{0xE6, 0x94, 0x2B, 0x7D};

class T5557Driver : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        vt::ResetSessionForTesting();
        vt::Session().technology = vt::kTechT5557;
        vt::Session().port = 1;
        vt::Session().systemPassword = kPassword;
        station().attach(1);
        station().put(vt::PrepareT5557(kIdentity, kPassword));
    }
    void TearDown() override {
        EXPECT_FALSE(simulatedDevice().anyPortOpen());  // closed on every path
        DeviceFolderFixture::TearDown();
    }
    static TemicEncoderStation station() { return TemicEncoderStation(); }
    static vt::dev::SimulatedLockDevice& simulatedDevice() {
        return vt::dev::SimulatedLockDeviceLibrary();
    }
    static T5557 card() { return *station().card(); }
    // The card's image as stored in blocks 1..7, unscrambled.
    static vt::ImageBytes storedImage() {
        vt::ImageBytes image{};
        T5557 c = card();
        for (int b = 1; b <= 7; ++b)
            for (std::size_t i = 0; i < 4; ++i) image[static_cast<std::size_t>(4 * (b - 1)) + i] = c.block(b)[i];
        vt::UnscrambleImage(image.data(), image.size());
        return image;
    }
    static std::array<int16_t, 64> guestRecord() {
        std::array<int16_t, 64> record{};
        for (int i = 0; i < 64; ++i) record[i] = static_cast<int16_t>(i);
        record[0] = 7;
        record[10] = 1;
        record[11] = 45;
        record[19] = 1;
        return record;
    }
    static int16_t writeGuest() {
        std::array<int16_t, 8> identity{};
        auto record = guestRecord();
        return vt::T57WriteRecord(identity.data(), record.data(), 4);
    }
    static void armFaults(std::function<void(TemicEncoderFaults&)> set) {
        TemicEncoderFaults f;
        set(f);
        station().setFaults(f);
    }
    static void putImage(vt::ImageBytes image) {
        T5557 c = card();
        vt::PutT5557Image(c, image);
        station().put(c);
    }
};

TEST_F(T5557Driver, AWrittenRecordReadsBackWithTheCardsIdentityAndAShortBeep) {
    std::array<int16_t, 8> identity{};
    identity.fill(-1);
    auto record = guestRecord();
    ASSERT_EQ(vt::T57WriteRecord(identity.data(), record.data(), 4), VT_OK);
    EXPECT_EQ(identity, (std::array<int16_t, 8>{0xA1, 0xB2, 0, 0, -1, -1, -1, -1}));
    EXPECT_EQ(station().beeps().shortBeeps, 1);
    EXPECT_EQ(station().beeps().longBeeps, 0);

    std::array<int16_t, 64> back{};
    back.fill(-1);
    ASSERT_EQ(vt::T57ReadRecord(back.data()), VT_OK);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(back[i], record[i]) << "word " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[20 + i], kPassword[i]);
    EXPECT_EQ(back[24], 4);
    EXPECT_EQ(back[25], 0xA1);
    EXPECT_EQ(back[26], 0xB2);
    EXPECT_EQ(back[27], vt::Crc16Modbus(storedImage().data(), 27).low);
    EXPECT_EQ(back[28], -1);  // nothing from the card beyond byte 27
    EXPECT_EQ(station().beeps().shortBeeps, 1);  // reading does not beep
    EXPECT_EQ(card().block(0), (T5557::Block{}));  // block 0 is never touched
}

TEST_F(T5557Driver, WritingOnACardThatHoldsARecordReportsTheIdentityThenRefusesWithALongBeep) {
    ASSERT_EQ(writeGuest(), VT_OK);
    const auto before = storedImage();
    std::array<int16_t, 8> identity{};
    auto record = guestRecord();
    EXPECT_EQ(vt::T57WriteRecord(identity.data(), record.data(), 4), VT_CARD_NOT_EMPTY);
    EXPECT_EQ(identity[0], 0xA1);
    EXPECT_EQ(identity[1], 0xB2);
    EXPECT_EQ(station().beeps().longBeeps, 1);
    EXPECT_EQ(storedImage(), before);
}

TEST_F(T5557Driver, AnEmptyCardOfAnotherHotelIsRefused) {
    station().put(vt::PrepareT5557(kIdentity, {1, 2, 3, 4}));
    const auto before = storedImage();
    EXPECT_EQ(writeGuest(), VT_PASS_ERROR);
    EXPECT_EQ(storedImage(), before);
    EXPECT_EQ(station().beeps().longBeeps, 1);
}

TEST_F(T5557Driver, AReadBackDifferingInOneByteFailsWithALongBeepAndTheCardKeepsWhatWasWritten) {
    armFaults([](auto& f) { f.weakWriteBlock = 3; });
    EXPECT_EQ(writeGuest(), VT_READ_WRITE_ERROR);
    EXPECT_EQ(station().beeps().longBeeps, 1);
    EXPECT_EQ(station().beeps().shortBeeps, 0);
    // The other blocks hold the new record; the card no longer reads as empty.
    std::array<int16_t, 64> back{};
    EXPECT_EQ(vt::T57ReadRecord(back.data()), VT_CARD_USE_FOR_SYS);
    EXPECT_NE(storedImage()[0], 99);
}

TEST_F(T5557Driver, ClearingKeepsTheOldPasswordKindAndIdentity) {
    ASSERT_EQ(writeGuest(), VT_OK);
    const auto written = storedImage();
    std::array<int16_t, 8> identity{};
    identity.fill(-1);
    ASSERT_EQ(vt::T57ClearCard(identity.data()), VT_OK);
    EXPECT_EQ(identity[0], -1);  // the clear reports no identity
    const auto cleared = storedImage();
    EXPECT_EQ(cleared[0], 99);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(cleared[i], i + 1);
    for (int i = 16; i <= 26; ++i) EXPECT_EQ(cleared[i], written[i]) << "byte " << i;
    EXPECT_EQ(station().beeps().shortBeeps, 1);  // only the writer beeps
    EXPECT_EQ(station().beeps().longBeeps, 0);
    EXPECT_EQ(writeGuest(), VT_OK);  // the cleared card takes a record again
}

TEST_F(T5557Driver, ASystemCardIsNeverCleared) {
    vt::ImageBytes system = vt::BlankImage(kPassword);
    system[0] = 7;
    system[24] = 1;
    system[25] = kIdentity[0];
    system[26] = kIdentity[1];
    putImage(system);
    const auto before = storedImage();
    std::array<int16_t, 8> identity{};
    EXPECT_EQ(vt::T57ClearCard(identity.data()), VT_CARD_USE_FOR_SYS);
    EXPECT_EQ(storedImage(), before);
}

TEST_F(T5557Driver, AWriteAdoptsTheDiscoveredPortWhileAClearBeforeItFails) {
    // The encoder moved to COM5 behind its bridge; the session still says COM1.
    station().attach(5);
    vt::dev::AttachBridge(vt::dev::DeviceFolder(), {vt::kDescTemicLock, "", vt::dev::kDefaultBridgeVid,
                                                    vt::dev::kDefaultBridgePid, 5});
    ASSERT_EQ(writeGuest(), VT_OK);  // the card is written on COM5
    ASSERT_EQ(vt::Session().port, 5);

    vt::Session().port = 1;  // and again from the start, clearing first
    std::array<int16_t, 8> identity{};
    const auto before = storedImage();
    EXPECT_EQ(vt::T57ClearCard(identity.data()), vt::dev::SimulatedLockDevice::kNoDevice);
    EXPECT_EQ(vt::Session().port, 1);  // the clear runs no discovery
    EXPECT_EQ(storedImage(), before);
    std::array<int16_t, 64> back{};
    EXPECT_EQ(vt::T57ReadRecord(back.data()), VT_OK);  // the reader does
    EXPECT_EQ(vt::Session().port, 5);
    EXPECT_EQ(vt::T57ClearCard(identity.data()), VT_OK);
}

TEST_F(T5557Driver, DiscoveryThatFindsNoLockDeviceOrASilentOneFails) {
    station().attach(5);
    std::string tool = vt::dev::AttachBridge(vt::dev::DeviceFolder(), {"TEMIC Card Tools Device", "", vt::dev::kDefaultBridgeVid,
                                                                       vt::dev::kDefaultBridgePid, 5});
    EXPECT_EQ(writeGuest(), VT_ENCODER_CONN);
    EXPECT_EQ(vt::Session().port, 1);

    // A lock device is found, but the encoder behind it stays silent: the port is
    // adopted all the same and the reader's own answer is the result.
    vt::dev::DetachBridge(vt::dev::DeviceFolder(), tool);
    vt::dev::AttachBridge(vt::dev::DeviceFolder(), {vt::kDescMifareLock, "", vt::dev::kDefaultBridgeVid,
                                                    vt::dev::kDefaultBridgePid, 6});
    std::array<int16_t, 64> back{};
    EXPECT_EQ(vt::T57ReadRecord(back.data()), vt::dev::SimulatedLockDevice::kNoDevice);
    EXPECT_EQ(vt::Session().port, 6);
}

// The failure table: every situation, every operation, one row each.
enum class Op { Write, Read, Clear };

struct FailureCase {
    const char* situation;
    std::function<void()> arrange;
    Op op;
    int16_t expected;
};

int16_t run(Op op) {
    std::array<int16_t, 8> identity{};
    std::array<int16_t, 64> record{};
    for (int i = 0; i < 64; ++i) record[i] = static_cast<int16_t>(i);
    switch (op) {
        case Op::Write: return vt::T57WriteRecord(identity.data(), record.data(), 4);
        case Op::Read: return vt::T57ReadRecord(record.data());
        case Op::Clear: return vt::T57ClearCard(identity.data());
    }
    return 0;
}

TEST_F(T5557Driver, FailureTable) {
    auto portBusy = [] { armFaults([](auto& f) { f.portBusy = true; }); };
    auto noEncoder = [] { station().detach(); };
    auto noCard = [] { station().removeCard(); };
    auto otherT5557Password = [] {
        T5557 c = card();
        c.setPasswordMode({9, 9, 9, 9});
        station().put(c);
    };
    auto damaged = [] {
        T5557 c = card();
        T5557::Block b = c.block(2);
        b[1] ^= 0x40;
        c.setBlock(2, b);
        station().put(c);
    };
    auto otherSystem = [] { station().put(vt::PrepareT5557(kIdentity, {1, 2, 3, 4})); };
    auto holdsRecord = [] { ASSERT_EQ(writeGuest(), VT_OK); };
    auto systemCard = [] {
        vt::ImageBytes image = vt::BlankImage(kPassword);
        image[24] = 1;
        putImage(image);
    };
    auto writesFail = [] { armFaults([](auto& f) { f.writesBeforeFailure = 3; }); };
    auto weakWrite = [] { armFaults([](auto& f) { f.weakWriteBlock = 7; }); };
    const int16_t busy = vt::dev::SimulatedLockDevice::kPortInUse;
    const int16_t silent = vt::dev::SimulatedLockDevice::kNoDevice;

    const FailureCase cases[] = {
        {"device cannot be opened", portBusy, Op::Write, busy},
        {"device cannot be opened", portBusy, Op::Read, busy},
        {"device cannot be opened", portBusy, Op::Clear, busy},
        {"no encoder, no lock device found", noEncoder, Op::Write, VT_ENCODER_CONN},
        {"no encoder, no lock device found", noEncoder, Op::Read, VT_ENCODER_CONN},
        {"no encoder", noEncoder, Op::Clear, silent},
        {"no card", noCard, Op::Write, VT_CARD_PLACE},
        {"no card", noCard, Op::Read, VT_CARD_PLACE},
        {"no card", noCard, Op::Clear, VT_CARD_PLACE},
        {"card with another T5557 password", otherT5557Password, Op::Write, VT_CARD_PLACE},
        {"record check fails", damaged, Op::Write, VT_CARD_USE_FOR_SYS},
        {"record check fails", damaged, Op::Read, VT_CARD_USE_FOR_SYS},
        {"record check fails", damaged, Op::Clear, VT_CARD_USE_FOR_SYS},
        {"card of another system", otherSystem, Op::Write, VT_PASS_ERROR},
        {"card not empty", holdsRecord, Op::Write, VT_CARD_NOT_EMPTY},
        {"system card", systemCard, Op::Clear, VT_CARD_USE_FOR_SYS},
        {"a block cannot be written", writesFail, Op::Write, VT_READ_WRITE_ERROR},
        {"a block cannot be written", writesFail, Op::Clear, VT_READ_WRITE_ERROR},
        {"read-back differs", weakWrite, Op::Write, VT_READ_WRITE_ERROR},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.situation);
        station().setFaults({});
        station().attach(1);
        station().put(vt::PrepareT5557(kIdentity, kPassword));
        c.arrange();
        const vt::dev::Beeps before = station().beeps();
        EXPECT_EQ(run(c.op), c.expected) << static_cast<int>(c.op);
        EXPECT_FALSE(simulatedDevice().anyPortOpen());
        const vt::dev::Beeps after = station().beeps();
        EXPECT_EQ(after.shortBeeps, before.shortBeeps);
        // Only the writer beeps, long on failure, and only an encoder that answers.
        bool encoderAnswers = c.expected != busy && c.expected != VT_ENCODER_CONN;
        EXPECT_EQ(after.longBeeps - before.longBeeps, c.op == Op::Write && encoderAnswers ? 1 : 0);
    }
}

}  // namespace
