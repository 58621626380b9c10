// The collector exchanges over a real serial device node: a pseudo-terminal whose
// far end is the collector model. The frames are checked as they crossed the wire.
#include <gtest/gtest.h>

#include "encoder/collector_on_pty.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kClockFrame = {0x53, 0x08, 0x00, 0x02, 0x07, 0x05, 0x22, 0x14, 0x30, 0x05, 0x79};
const Bytes kRoomFrame = {0x53, 0x0C, 0x00, 0x03, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x09};

Bytes repeated(const Bytes& frame, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

class CollectorOverSerial : public vt::test::CollectorOnPty {
protected:
    vt_result setClock(std::array<int16_t, 6>& dateTime) { return PDA_SetTime(dateTime.data()); }
    vt_result setRoom() {
        std::array<int16_t, 10> room = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0};
        return PDA_SetRoomNumber(room.data());
    }
};

TEST_F(CollectorOverSerial, SetClockSendsBcdFieldsWithTheirChecksumAndKeepsTheShortYear) {
    std::array<int16_t, 6> dateTime = {2007, 5, 22, 14, 30, 5};
    EXPECT_EQ(setClock(dateTime), VT_OK);
    EXPECT_EQ(collector_->wire(), kClockFrame);
    EXPECT_EQ(dateTime[0], 7);
    EXPECT_EQ(collector_->state().clock, Bytes({0x07, 0x05, 0x22, 0x14, 0x30, 0x05}));
}

TEST_F(CollectorOverSerial, SetRoomSendsTheLowByteOfEachWord) {
    EXPECT_EQ(setRoom(), VT_OK);
    EXPECT_EQ(collector_->wire(), kRoomFrame);
}

TEST_F(CollectorOverSerial, TheAcknowledgementIsSoughtAmongEightBytes) {
    // Seven stray bytes: the start byte is the eighth byte examined.
    collector_->change([](vt::dev::CollectorState& s) { s.faults.strayBytes = 7; });
    EXPECT_EQ(setRoom(), VT_OK);
    EXPECT_EQ(collector_->wire(), kRoomFrame);
}

TEST_F(CollectorOverSerial, AnAcknowledgementAfterEightStrayBytesIsMissedAndTheFrameRepeated) {
    // The first search ends before the acknowledgement; the repeated frame's
    // search then meets that acknowledgement, still waiting in the port.
    collector_->change([](vt::dev::CollectorState& s) { s.faults.strayBytes = 8; });
    EXPECT_EQ(setRoom(), VT_OK);
    EXPECT_EQ(collector_->wire(2 * kRoomFrame.size()), repeated(kRoomFrame, 2));
}

TEST_F(CollectorOverSerial, AStrayStartByteIsTakenForTheAcknowledgement) {
    // The search takes the first 0x53 it meets: noise without one is skipped, a
    // stray one makes the true acknowledgement's first three bytes the three read
    // after it (53 00 03: not accepted), on every attempt.
    struct Case {
        const char* what;
        Bytes noise;
        vt_result result;
        int frames;
    };
    const Case cases[] = {
        {"noise without a start byte", {0xFF, 0x01, 0x7E}, VT_OK, 1},
        {"noise ending in a start byte", {0x00, 0x53}, VT_CORRESPONDENCE, 3},
        {"a start byte amid the noise", {0x53, 0x01, 0x01}, VT_CORRESPONDENCE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collector_->change([&](vt::dev::CollectorState& s) {
            s.faults.strayBytes = static_cast<int>(c.noise.size());
            s.faults.strayPattern = c.noise;
        });
        const std::size_t before = collector_->wire().size();
        EXPECT_EQ(setRoom(), c.result);
        const Bytes wire = collector_->wire(before + c.frames * kRoomFrame.size());
        EXPECT_EQ(Bytes(wire.begin() + static_cast<std::ptrdiff_t>(before), wire.end()),
                  repeated(kRoomFrame, c.frames));
    }
}

TEST_F(CollectorOverSerial, ThreeRefusalsGiveCorrespondenceErrorAfterThreeIdenticalFrames) {
    collector_->change([](vt::dev::CollectorState& s) { s.faults.refusals = vt::dev::CollectorFaults::kAlways; });
    std::array<int16_t, 6> dateTime = {2007, 5, 22, 14, 30, 5};
    EXPECT_EQ(setClock(dateTime), VT_CORRESPONDENCE);
    EXPECT_EQ(collector_->wire(), repeated(kClockFrame, 3));
}

TEST_F(CollectorOverSerial, TwoRefusalsThenAcceptanceSucceedsOnTheThirdAttempt) {
    collector_->change([](vt::dev::CollectorState& s) { s.faults.refusals = 2; });
    EXPECT_EQ(setRoom(), VT_OK);
    EXPECT_EQ(collector_->wire(), repeated(kRoomFrame, 3));
}

TEST_F(CollectorOverSerial, ASilentCollectorGetsTheFrameThreeTimes) {
    vt::dev::CollectorLinkTimeouts().answer = std::chrono::milliseconds(50);
    collector_->change([](vt::dev::CollectorState& s) { s.faults.silent = true; });
    EXPECT_EQ(setRoom(), VT_CORRESPONDENCE);
    EXPECT_EQ(collector_->wire(), repeated(kRoomFrame, 3));
}

TEST_F(CollectorOverSerial, ReadDataCardUploadsTheLogWithTheSixByteCommand) {
    collector_->change([](vt::dev::CollectorState& s) {
        s.log = vt::dev::ParseLockLog("header 05 06 07\n4 2007-05-22 14:30 0A0B0C0D\n").image;
    });
    EXPECT_EQ(ReadDataCard(nullptr), VT_OK);
    EXPECT_EQ(collector_->wire(), Bytes({0x53, 0x03, 0x00, 0x09, 0x00, 0x09}));
    vt::test::OpenDoorRecord r;
    ASSERT_EQ(readRecord(r), VT_OK);
    EXPECT_EQ(r.header, 5);
    EXPECT_EQ(r.headerPair, (std::array<int16_t, 6>{6, 7, 0, 0, 0, 0}));
    EXPECT_EQ(r.kind, 4);
    EXPECT_EQ(r.when, (std::array<int16_t, 5>{2007, 5, 22, 14, 30}));
    EXPECT_EQ(r.lockBytes, (std::array<int16_t, 4>{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(readRecord(r), VT_DATA_CARD_READ_OVER);
}

}  // namespace
