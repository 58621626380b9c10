// The hand-held collector falling silent in the middle of its upload, over a
// real serial device node (a pseudo-terminal with the collector model at the far
// end): ReadDataCard ends with a failure code once the link's time limit has
// passed, the port is closed again, and the next read, the collector answering
// whole, loads the complete log.
#include <gtest/gtest.h>

#include <future>

#include "encoder/collector_on_pty.h"

namespace {

using namespace std::chrono_literals;

// How many descriptors of this process are open on the device node.
int OpenDescriptorsOn(const std::filesystem::path& node) {
    std::filesystem::path target = std::filesystem::canonical(node);
    int open = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == target) ++open;
    }
    return open;
}

class CollectorFaults : public vt::test::CollectorOnPty {
protected:
    void SetUp() override {
        CollectorOnPty::SetUp();
        vt::dev::CollectorLinkTimeouts().upload = {300ms, 100ms};
    }
    // ReadDataCard, guarded against a hang: a call that does not come back within
    // the deadline fails the test instead of stopping the suite.
    vt_result ReadDataCardWithin(std::chrono::seconds deadline) {
        auto call = std::async(std::launch::async, [] { return ReadDataCard(nullptr); });
        if (call.wait_for(deadline) != std::future_status::ready) {
            ADD_FAILURE() << "ReadDataCard did not return";
            return call.get();
        }
        return call.get();
    }
};

// A log of 150 openings: its upload runs over several frames.
std::string LongLog() {
    std::string log = "header 05 06 07\n";
    for (int i = 0; i < 150; ++i)
        log += std::to_string(1 + i % 15) + " 2007-05-" + std::to_string(10 + i % 18) + " 14:" +
               std::to_string(10 + i % 50) + " 0A0B0C0" + std::to_string(i % 10) + "\n";
    return log;
}

TEST_F(CollectorFaults, SilenceInMidFrameIsAFailureThePortIsClosedAndTheNextReadLoadsAll) {
    const std::vector<uint8_t> image = vt::dev::ParseLockLog(LongLog()).image;
    const std::size_t replyBytes = vt::dev::UploadReply(image).size();
    collector_->change([&](vt::dev::CollectorState& s) { s.log = image; });
    const std::filesystem::path node = scratch_.path() / "dev" / "ttyUSB0";
    const int openBefore = OpenDescriptorsOn(node);
    // Every opening of the log, in order, as a whole upload delivers it.
    auto records = [this] {
        std::vector<vt::test::OpenDoorRecord> all;
        vt::test::OpenDoorRecord r;
        while (readRecord(r) == VT_OK) all.push_back(r);
        return all;
    };
    ASSERT_EQ(ReadDataCardWithin(20s), VT_OK);
    const std::vector<vt::test::OpenDoorRecord> whole = records();
    ASSERT_GT(whole.size(), 80u);

    // Silent before the first byte, inside the first frame's header, inside its
    // data, in a later frame, and one byte short of the end frame's checksum.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{40}, vt::dev::kUploadChunk + 60,
                            replyBytes - 1}) {
        SCOPED_TRACE(cut);
        collector_->change([&](vt::dev::CollectorState& s) { s.faults.bytesBeforeSilence = static_cast<int>(cut); });
        vt_result failed = ReadDataCardWithin(20s);
        EXPECT_NE(failed, VT_OK);
        EXPECT_LT(failed, 0) << "a failure code";
        EXPECT_EQ(OpenDescriptorsOn(node), openBefore) << "the port is closed again";

        collector_->change([](vt::dev::CollectorState& s) { s.faults.bytesBeforeSilence.reset(); });
        ASSERT_EQ(ReadDataCardWithin(20s), VT_OK);
        EXPECT_EQ(OpenDescriptorsOn(node), openBefore);
        EXPECT_EQ(records(), whole);
    }
}

}  // namespace
