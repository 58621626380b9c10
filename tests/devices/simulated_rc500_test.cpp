// The reader library of the simulated workstation: the encoder on its port, the
// card's protocol state across operations, the armed faults and the one card
// session at a time.
#include "mifare/simulated_rc500.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace {

using namespace vt::dev;

constexpr MifareUid kUid = {0x11, 0x22, 0x33, 0x44};
constexpr uint32_t kSerial = 0x44332211;

class SimulatedReader : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        change([](MifareEncoderState& s) {
            s.port = 3;
            s.placeCard(MifareClassic1K::Factory(kUid));
        });
    }
    void TearDown() override {
        reader_.RC500_232_exit();
        DeviceFolderFixture::TearDown();
    }
    void change(const std::function<void(MifareEncoderState&)>& fn) {
        UpdateMifareEncoder(DeviceFolder(), [&](MifareEncoderState& s) {
            fn(s);
            return true;
        });
    }
    MifareEncoderState state() { return ReadMifareEncoder(DeviceFolder()); }
    // Opens, configures, selects the card and opens sector 1 with the transport key.
    void openSector1() {
        ASSERT_EQ(reader_.RC500_232_init(3, 19200), kRc500Ok);
        ASSERT_EQ(reader_.RC500_232_config(), kRc500Ok);
        uint8_t answer[4];
        uint32_t serial = 0;
        ASSERT_EQ(reader_.RC500_232_request(kRc500RequestAll, answer), kRc500Ok);
        ASSERT_EQ(reader_.RC500_232_anticoll(0, &serial), kRc500Ok);
        ASSERT_EQ(serial, kSerial);
        ASSERT_EQ(reader_.RC500_232_select(serial, answer), kRc500Ok);
        ASSERT_EQ(reader_.RC500_232_authkey(kRc500KeyA, 1, kTransportKey.data()), kRc500Ok);
    }
    SimulatedRc500 reader_;
};

TEST_F(SimulatedReader, EncoderAnswersOnlyOnItsPortAtItsSpeed) {
    struct Case {
        int port;
        long baud;
        bool ready;
    } cases[] = {{3, 19200, true}, {2, 19200, false}, {3, 9600, false}};
    for (const Case& c : cases) {
        reader_.RC500_232_init(c.port, c.baud);
        EXPECT_EQ(reader_.RC500_232_config() == kRc500Ok, c.ready) << "port " << c.port << " baud " << c.baud;
        reader_.RC500_232_close();
        reader_.RC500_232_exit();
    }
    change([](MifareEncoderState& s) { s.port.reset(); });
    reader_.RC500_232_init(3, 19200);
    EXPECT_NE(reader_.RC500_232_config(), kRc500Ok) << "encoder detached";
}

TEST_F(SimulatedReader, WritesReachTheDeviceFolderAndTheAlarmIsCounted) {
    openSector1();
    uint8_t data[16], back[16];
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xC0 + i);
    ASSERT_EQ(reader_.RC500_232_write(5, data), kRc500Ok);
    ASSERT_EQ(reader_.RC500_232_read(5, back), kRc500Ok);
    EXPECT_EQ(std::memcmp(data, back, 16), 0);
    EXPECT_EQ(reader_.RC500_232_alarm(1, 37, 3, 1), kRc500Ok);
    MifareEncoderState s = state();
    EXPECT_EQ(s.card->chip.memory()[5][15], 0xCF);
    EXPECT_EQ(s.alarms, 1u);
}

TEST_F(SimulatedReader, ResetOrAnotherCardEndsTheCardsState) {
    openSector1();
    uint8_t block[16];
    ASSERT_EQ(reader_.RC500_232_reset(0), kRc500Ok);
    EXPECT_NE(reader_.RC500_232_read(4, block), kRc500Ok) << "a reset card must be selected again";
    reader_.RC500_232_close();
    reader_.RC500_232_exit();

    openSector1();
    change([](MifareEncoderState& s) { s.placeCard(MifareClassic1K::Factory(kUid)); });  // taken off and put back
    EXPECT_NE(reader_.RC500_232_read(4, block), kRc500Ok);
}

TEST_F(SimulatedReader, ArmedFaults) {
    uint8_t block[16] = {};
    uint8_t answer[4];
    // No card answers, whatever lies there.
    change([](MifareEncoderState& s) { s.faults.noCard = true; });
    reader_.RC500_232_init(3, 19200);
    ASSERT_EQ(reader_.RC500_232_config(), kRc500Ok);
    EXPECT_EQ(reader_.RC500_232_request(kRc500RequestAll, answer), kRc500NoCard);
    reader_.RC500_232_exit();
    // The encoder does not answer.
    change([](MifareEncoderState& s) { s.faults = {}, s.faults.unreachable = true; });
    reader_.RC500_232_init(3, 19200);
    EXPECT_EQ(reader_.RC500_232_config(), kRc500NoReader);
    reader_.RC500_232_exit();
    // One write succeeds, then every write fails.
    change([](MifareEncoderState& s) { s.faults = {}, s.faults.writesBeforeFailure = 1; });
    openSector1();
    EXPECT_EQ(reader_.RC500_232_write(4, block), kRc500Ok);
    EXPECT_NE(reader_.RC500_232_write(5, block), kRc500Ok);
    EXPECT_NE(reader_.RC500_232_write(6, block), kRc500Ok);
    reader_.RC500_232_exit();
    // A bit flipped on every read of block 4; the card itself keeps it.
    change([](MifareEncoderState& s) { s.faults = {}, s.faults.flipBit = MifareFaults::BitFlip{4, 9}; });
    openSector1();
    ASSERT_EQ(reader_.RC500_232_read(4, block), kRc500Ok);
    EXPECT_EQ(block[1], 0x40);
    EXPECT_EQ(state().card->chip.memory()[4][1], 0);
    reader_.RC500_232_exit();
    // The card is taken off after five commands: wake-up, anticollision, select,
    // authentication and one block read.
    change([](MifareEncoderState& s) { s.faults = {}, s.faults.commandsBeforeRemoval = 5; });
    openSector1();
    EXPECT_EQ(reader_.RC500_232_read(4, block), kRc500Ok);
    EXPECT_EQ(reader_.RC500_232_write(5, block), kRc500NoCard);
    MifareEncoderState s = state();
    EXPECT_FALSE(s.card.has_value());
    ASSERT_TRUE(s.removedCard.has_value());
    EXPECT_EQ(s.removedCard->chip.uid(), kUid);
    EXPECT_FALSE(s.faults.commandsBeforeRemoval.has_value()) << "the fault fires once";
    reader_.RC500_232_exit();
    // One block write succeeds, then the card is taken off, or the encoder
    // unplugged, in the middle of the next: that block keeps what it held.
    for (bool unplug : {false, true}) {
        change([&](MifareEncoderState& s) {
            s.faults = {};
            if (s.removedCard) s.placeCard(s.removedCard->chip);
            (unplug ? s.faults.writesBeforeUnplug : s.faults.writesBeforeRemoval) = 1;
        });
        openSector1();
        uint8_t written[16] = {1, 2, 3};
        EXPECT_EQ(reader_.RC500_232_write(4, written), kRc500Ok);
        EXPECT_EQ(reader_.RC500_232_write(5, written), unplug ? kRc500NoReader : kRc500NoCard);
        EXPECT_EQ(reader_.RC500_232_read(4, block), unplug ? kRc500NoReader : kRc500NoCard);
        reader_.RC500_232_exit();
        s = state();
        const MifareClassic1K& chip = unplug ? s.card->chip : s.removedCard->chip;
        EXPECT_EQ(chip.memory()[4][0], 1);
        EXPECT_EQ(chip.memory()[5][0], 0);
        EXPECT_EQ(s.faults.unreachable, unplug);
        EXPECT_EQ(s.card.has_value(), unplug);
        EXPECT_FALSE(s.faults.writesBeforeUnplug || s.faults.writesBeforeRemoval) << "the fault fires once";
    }
}

TEST_F(SimulatedReader, OneCardSessionAtATime) {
    // Another live process has the encoder's port open.
    change([](MifareEncoderState& s) { s.session = MifareEncoderState::Claim{static_cast<long>(::getppid()), 3}; });
    EXPECT_EQ(reader_.RC500_232_init(3, 19200), kRc500PortBusy);
    EXPECT_NE(reader_.RC500_232_config(), kRc500Ok);
    // A claim left by a process that is gone is taken over; exit releases it.
    change([](MifareEncoderState& s) { s.session = MifareEncoderState::Claim{999999999, 3}; });
    ASSERT_EQ(reader_.RC500_232_init(3, 19200), kRc500Ok);
    EXPECT_EQ(state().session->pid, ::getpid());
    EXPECT_EQ(reader_.RC500_232_init(3, 19200), kRc500PortBusy) << "the library holds one port at a time";
    reader_.RC500_232_exit();
    EXPECT_FALSE(state().session.has_value());
}

}  // namespace
