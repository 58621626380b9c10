// The lock log pieces of the simulated workstation: collector frames, the upload
// protocol, the log's text form, and the termios link.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "simulated/locklog/collector_emulator.h"
#include "interfaces/collector_frame.h"
#include "simulated/locklog/lock_log_image.h"
#include "interfaces/upload_protocol.h"
#include "posix/file_descriptor.h"
#include "hardware/serial/termios_link.h"
#include "support/scratch_dir.h"

namespace {

using namespace vt::dev;
using Bytes = std::vector<uint8_t>;

// A link whose incoming bytes are given up front; it falls silent after them.
class ScriptedLink : public ByteLink {
public:
    explicit ScriptedLink(const Bytes& incoming) : incoming_(incoming.begin(), incoming.end()) {}
    bool send(uint8_t) override { return true; }
    bool waitForByte(std::chrono::milliseconds) override { return !incoming_.empty(); }
    std::optional<uint8_t> receive() override {
        if (incoming_.empty()) return std::nullopt;
        uint8_t b = incoming_.front();
        incoming_.pop_front();
        return b;
    }

private:
    std::deque<uint8_t> incoming_;
};

const UploadTimeouts kNoWait{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

TEST(CollectorFrames, TheUploadCommandIsSixBytes) {
    EXPECT_EQ(CollectorFrame(kCollectorUpload, Bytes{0x00}), (Bytes{0x53, 0x03, 0x00, 0x09, 0x00, 0x09}));
}

TEST(CollectorFrames, TheParserSkipsNoiseAndDropsBrokenFrames) {
    Bytes good = CollectorFrame(kCollectorSetRoom, Bytes{1, 2, 3});
    Bytes badSum = good;
    badSum.back() ^= 1;
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t frames;
    };
    std::vector<Case> cases = {
        {"noise before", Bytes{0x00, 0xFF, 0x12}, 1},
        {"a wrong checksum", badSum, 1},
        {"a third byte other than 0", Bytes{0x53, 0x03, 0x01, 0x09, 0x00}, 1},
        {"a length below 2", Bytes{0x53, 0x01}, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream = c.stream;
        stream.insert(stream.end(), good.begin(), good.end());
        FrameParser parser;
        std::vector<Frame> frames;
        for (uint8_t b : stream)
            for (auto& f : parser.feed(b)) frames.push_back(f);
        ASSERT_EQ(frames.size(), c.frames);
        EXPECT_EQ(frames[0].command, kCollectorSetRoom);
        EXPECT_EQ(frames[0].parameters, (Bytes{1, 2, 3}));
    }
}

TEST(UploadProtocol, AnImageArrivesWholeAndBytesBeyondItStay) {
    Bytes image(300);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    Bytes noise{0x00, 0x00};
    Bytes stream = noise;
    Bytes reply = UploadReply(image);
    stream.insert(stream.end(), reply.begin(), reply.end());
    ScriptedLink link(stream);
    Bytes buffer(400, 0xEE);
    EXPECT_EQ(ReceiveUpload(link, buffer, kNoWait), kUploadOk);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), buffer.begin()));
    EXPECT_EQ(buffer[300], 0xEE);
}

TEST(UploadProtocol, BrokenUploadsFailAndKeepWhatArrived) {
    Bytes image(300, 0x42);
    Bytes reply = UploadReply(image);
    Bytes firstFrame(reply.begin(), reply.begin() + 4 + 2 + 128 + 1);
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t bufferSize;
        int16_t result;
    };
    std::vector<Case> cases = {
        {"nothing at all", {}, 400, kUploadSilence},
        {"cut off after the first frame", firstFrame, 400, kUploadSilence},
        {"a total that disagrees", [&] {
             Bytes s = firstFrame;
             Bytes end = CollectorFrame(kCollectorUpload, Bytes{0x01, 0x2C});  // claims 300
             s.insert(s.end(), end.begin(), end.end());
             return s;
         }(), 400, kUploadBroken},
        {"more than the buffer holds", reply, 200, kUploadBroken},
        {"a frame out of order", CollectorFrame(kCollectorUpload, Bytes{0x00, 0x10, 1, 2}), 400, kUploadBroken},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLink link(c.stream);
        Bytes buffer(c.bufferSize, 0xEE);
        EXPECT_EQ(ReceiveUpload(link, buffer, kNoWait), c.result);
    }
    ScriptedLink cut(firstFrame);
    Bytes buffer(400, 0xEE);
    ReceiveUpload(cut, buffer, kNoWait);
    EXPECT_EQ(buffer[127], 0x42);
    EXPECT_EQ(buffer[128], 0xEE);
}

TEST(CollectorModel, RefusalsAreCountedDownAndStrayBytesPrecedeEveryAnswer) {
    CollectorState state;
    state.faults.refusals = 1;
    state.faults.strayBytes = 2;
    Frame room{kCollectorSetRoom, Bytes(10, 7)};
    EXPECT_EQ(CollectorEmulator::Answer(room, state), (Bytes{0x00, 0x00, 0x53, 0x00, 0x03, kAckRefused}));
    EXPECT_EQ(CollectorEmulator::Answer(room, state), (Bytes{0x00, 0x00, 0x53, 0x00, 0x03, kAckAccepted}));
    EXPECT_EQ(state.settingFrames, 2);
    EXPECT_EQ(state.room, Bytes(10, 7));
    // A clock frame of the wrong length is refused and not kept.
    EXPECT_EQ(CollectorEmulator::Answer(Frame{kCollectorSetClock, Bytes(5, 1)}, state).back(), kAckRefused);
    EXPECT_FALSE(state.clock.has_value());
    state.faults.silent = true;
    EXPECT_TRUE(CollectorEmulator::Answer(room, state).empty());
}

TEST(LockLogText, SlotsAreLaidOutFrom256AndTheRestIsErased) {
    auto log = ParseLockLog("# a log\nheader 01 02 03\n4 2007-05-22 14:30 0A0B0C0D  # guest\nzero\nempty\n"
                            "raw 11 22 33 44 55 66 77 88 99\n11 2255-15-255 255:255 00000000\n");
    EXPECT_EQ(log.slots, 5u);
    ASSERT_EQ(log.image.size(), kLogImageSize);
    EXPECT_EQ(Bytes(log.image.begin() + 16, log.image.begin() + 19), (Bytes{1, 2, 3}));
    auto slot = [&](std::size_t i) {
        auto at = log.image.begin() + static_cast<std::ptrdiff_t>(kLogFirstSlot + i * kLogSlotSize);
        return Bytes(at, at + kLogSlotSize);
    };
    EXPECT_EQ(slot(0), (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 7, 0x45, 22, 14, 30}));
    EXPECT_EQ(slot(1), Bytes(9, 0x00));
    EXPECT_EQ(slot(2), Bytes(9, 0xFF));
    EXPECT_EQ(slot(3), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}));
    EXPECT_EQ(slot(4), (Bytes{0, 0, 0, 0, 255, 0xBF, 255, 255, 255}));
    EXPECT_EQ(slot(199), Bytes(9, 0xFF));
    EXPECT_NO_THROW(ParseLockLog(ExampleLockLog()));
}

TEST(LockLogText, MistakesNameTheirLine) {
    for (const char* text : {"\n4 2007-05-22 14:30\n", "\n16 2007-05-22 14:30 00000000\n", "\n4 1999-05-22 14:30 00000000\n",
                             "\n4 2007-16-22 14:30 00000000\n", "\n4 2007-05-22 14:256 00000000\n",
                             "\n4 2007-05-22 14:30 000000\n", "\nraw 0011\n", "\nheader 01 02\n", "\nopen\n"}) {
        try {
            ParseLockLog(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LockLogSyntaxError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("line 2:", 0), 0u) << e.what();
        }
    }
    std::string tooLong;
    for (std::size_t i = 0; i <= kLogSlots; ++i) tooLong += "empty\n";
    EXPECT_THROW(ParseLockLog(tooLong), LockLogSyntaxError);
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

TEST(TermiosLink, CarriesBytesBothWaysOverAPseudoTerminal) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr), 0);
    vt::FileDescriptor master(ends[0]), slave(ends[1]);
    std::string error;
    auto link = TermiosLink::Open(::ttyname(slave.Get()), 2400, &error);
    ASSERT_TRUE(link) << error;
    EXPECT_FALSE(link->waitForByte(std::chrono::milliseconds(0)));
    EXPECT_TRUE(link->send(0x53));
    uint8_t got = 0;
    ASSERT_EQ(::read(master.Get(), &got, 1), 1);
    EXPECT_EQ(got, 0x53);
    const uint8_t answer[2] = {0x0A, 0x0D};  // bytes a cooked terminal would translate
    ASSERT_EQ(::write(master.Get(), answer, 2), 2);
    ASSERT_TRUE(link->waitForByte(std::chrono::milliseconds(2000)));
    EXPECT_EQ(link->receive(), 0x0A);
    ASSERT_TRUE(link->waitForByte(std::chrono::milliseconds(2000)));
    EXPECT_EQ(link->receive(), 0x0D);
    EXPECT_EQ(link->receive(), std::nullopt);
}

TEST(TermiosLink, ANodeThatIsNoSerialPortIsRefusedAndLeavesNothingOpen) {
    vt::test::ScratchDir dir;
    auto file = dir.write("ttyUSB0", "not a terminal");
    std::size_t before = openDescriptors();
    std::string error;
    EXPECT_EQ(TermiosLink::Open(file.string(), 2400, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TermiosLink::Open((dir.path() / "missing").string(), 2400), nullptr);
    EXPECT_EQ(TermiosLink::Open("/dev/null", 12345), nullptr);
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
