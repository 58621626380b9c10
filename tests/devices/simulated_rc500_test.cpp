// The reader library of the simulated workstation: the encoder on its port, the
// card's protocol state across operations, the armed faults and the one card
// session at a time.
#include "simulated/mifare/simulated_rc500.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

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

// Runs change on the encoder's document in a process of its own, as vtsim does.
void ChangeFromAnotherProcess(const std::function<void(MifareEncoderState&)>& change) {
    pid_t child = ::fork();
    if (child == 0) {
        int code = 1;
        try {
            UpdateMifareEncoder(DeviceFolder(), [&](MifareEncoderState& s) {
                change(s);
                return true;
            });
            code = 0;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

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
    // The session writes the document once, when it ends.
    EXPECT_EQ(state().card->chip.memory()[5][15], 0x00) << "written before the session ended";
    reader_.RC500_232_exit();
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
    reader_.RC500_232_exit();
    MifareEncoderState s = state();
    EXPECT_FALSE(s.card.has_value());
    ASSERT_TRUE(s.removedCard.has_value());
    EXPECT_EQ(s.removedCard->chip.uid(), kUid);
    EXPECT_FALSE(s.faults.commandsBeforeRemoval.has_value()) << "the fault fires once";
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
    // Another program's reader holds the encoder until it is told to end.
    int go[2], ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        ::close(ready[0]);
        SimulatedRc500 other;
        char byte = other.RC500_232_init(3, 19200) == kRc500Ok ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(go[0], &byte, 1);  // until the parent closes its end
        ::_exit(0);                      // without RC500_232_exit
    }
    ::close(go[0]);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(byte, 'y');
    EXPECT_EQ(MifareEncoderHolder(DeviceFolder()), std::optional<long>(child));
    EXPECT_EQ(reader_.RC500_232_init(3, 19200), kRc500PortBusy);
    EXPECT_NE(reader_.RC500_232_config(), kRc500Ok);
    // It ends without letting go: the claim goes with it.
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(MifareEncoderHolder(DeviceFolder()));

    ASSERT_EQ(reader_.RC500_232_init(3, 19200), kRc500Ok);
    EXPECT_EQ(MifareEncoderHolder(DeviceFolder()), std::optional<long>(::getpid()));
    EXPECT_EQ(reader_.RC500_232_init(3, 19200), kRc500PortBusy) << "the library holds one port at a time";
    {
        SimulatedRc500 second;  // the claim is the process's: another reader of it shares it
        EXPECT_EQ(second.RC500_232_init(3, 19200), kRc500Ok);
        second.RC500_232_exit();
    }
    EXPECT_EQ(MifareEncoderHolder(DeviceFolder()), std::optional<long>(::getpid())) << "released with the last reader";
    reader_.RC500_232_exit();
    EXPECT_FALSE(MifareEncoderHolder(DeviceFolder()));
    EXPECT_FALSE(DeviceFolder().read(kMifareDocument).contains("session")) << "the claim stays out of the document";
}

// What another program (vtsim) does to the encoder while a card session is open
// takes effect at the session's next command, and the session's own writes,
// made before, are not lost when it ends.
TEST_F(SimulatedReader, ChangesByOthersDuringASessionTakeEffectAndKeepItsWrites) {
    constexpr MifareUid kOtherUid = {0x55, 0x66, 0x77, 0x88};
    struct Case {
        const char* what;
        std::function<void(MifareEncoderState&)> theirs;
        uint8_t nextRead;  // reading block 4 afterwards
        std::function<void(const MifareEncoderState&)> check;
    } cases[] = {
        {"card taken off", [](MifareEncoderState& s) { s.removeCard(); }, kRc500NoCard,
         [](const MifareEncoderState& s) {
             EXPECT_FALSE(s.card.has_value());
             ASSERT_TRUE(s.removedCard.has_value());
             EXPECT_EQ(s.removedCard->chip.memory()[4][0], 0xA5) << "the write before the removal is on the card";
         }},
        {"bit flip armed", [](MifareEncoderState& s) { s.faults.flipBit = MifareFaults::BitFlip{4, 0}; }, kRc500Ok,
         [](const MifareEncoderState& s) {
             ASSERT_TRUE(s.card.has_value());
             EXPECT_EQ(s.card->chip.memory()[4][0], 0xA5);
             EXPECT_TRUE(s.faults.flipBit.has_value()) << "the fault armed meanwhile is kept";
             EXPECT_EQ(s.alarms, 1u);
         }},
        {"another card put on", [&](MifareEncoderState& s) { s.placeCard(MifareClassic1K::Factory(kOtherUid)); },
         kRc500AccessDenied,
         [&](const MifareEncoderState& s) {
             ASSERT_TRUE(s.card && s.removedCard);
             EXPECT_EQ(s.card->chip.uid(), kOtherUid);
             EXPECT_EQ(s.card->chip.memory()[4][0], 0x00) << "the new card is untouched";
             EXPECT_EQ(s.removedCard->chip.memory()[4][0], 0xA5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        change([](MifareEncoderState& s) {
            s = MifareEncoderState{};
            s.port = 3;
            s.placeCard(MifareClassic1K::Factory(kUid));
        });
        openSector1();
        uint8_t written[16] = {0xA5}, block[16] = {};
        ASSERT_EQ(reader_.RC500_232_write(4, written), kRc500Ok);
        ASSERT_EQ(reader_.RC500_232_alarm(1, 37, 3, 1), kRc500Ok);
        ChangeFromAnotherProcess(c.theirs);
        uint8_t result = reader_.RC500_232_read(4, block);
        EXPECT_EQ(result, c.nextRead);
        if (result == kRc500Ok) EXPECT_EQ(block[0], 0xA5 ^ 0x80) << "the fault armed meanwhile acts";
        reader_.RC500_232_exit();
        c.check(state());
    }
}

// A card session loads the encoder's document once and writes it once, at its
// end, and only when it changed something.
TEST_F(SimulatedReader, ASessionLoadsTheDocumentOnceAndWritesItOnceAtItsEnd) {
    for (bool writing : {true, false}) {
        SCOPED_TRACE(writing ? "writing session" : "reading session");
        const DeviceFolderTraffic before = DeviceFolderTrafficSoFar();
        openSector1();
        uint8_t block[16] = {7};
        if (writing) {
            for (uint8_t b : {4, 5, 6}) ASSERT_EQ(reader_.RC500_232_write(b, block), kRc500Ok);
            ASSERT_EQ(reader_.RC500_232_alarm(1, 37, 3, 1), kRc500Ok);
        }
        for (uint8_t b : {4, 5, 6}) ASSERT_EQ(reader_.RC500_232_read(b, block), kRc500Ok);
        reader_.RC500_232_close();
        reader_.RC500_232_exit();
        const DeviceFolderTraffic after = DeviceFolderTrafficSoFar();
        EXPECT_EQ(after.loads - before.loads, 1u);
        EXPECT_EQ(after.stores - before.stores, writing ? 1u : 0u);
    }
    EXPECT_EQ(state().card->chip.memory()[6][0], 7);
}

}  // namespace
