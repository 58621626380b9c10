// The staff program end to end: a person loads a lock log into the simulated
// collector or onto a data card with vtsim, and reads it with locklog.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/scratch_dir.h"

namespace {

struct Outcome {
    int status;
    std::string out;
};

// Runs a command line with the shell; standard output comes back.
Outcome run(const std::string& command) {
    Outcome r{-1, {}};
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) r.out.append(chunk, n);
    int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

const std::string kVtsim = VANTREL_BINARY_DIR "/tools/vtsim/vtsim";
const std::string kLocklog = VANTREL_BINARY_DIR "/tools/locklog/locklog";

const char* kLog =
    "header 01 00 2A\n"
    "4  2007-05-22 14:30 0A0B0C0D\n"
    "11 2007-05-23 09:00 00000002\n"  // not an opening
    "4  2007-13-01 09:00 0A0B0C0D\n"  // month 13
    "zero\n"
    "10 2007-05-22 18:05 00000001\n"
    "raw FFFFFFFF07451E0A3C\n";       // minute 60

const char* kExpectedCsv =
    "no,opened,kind,card,lock_bytes,header\n"
    "1,2007-05-22 14:30,4,guest card,0A 0B 0C 0D,01 00 2A\n"
    "2,2007-05-22 18:05,10,chief card,00 00 00 01,01 00 2A\n";

class LocklogProgram : public vt::test::DeviceFolderFixture {
protected:
    std::string logFile() const { return scratch_.write("lock.log", kLog).string(); }
};

TEST_F(LocklogProgram, ListsEveryValidOpeningFromTheCollectorAndNoDamagedOne) {
    ASSERT_EQ(run(kVtsim + " collector attach >/dev/null").status, 0);
    ASSERT_EQ(run(kVtsim + " locklog write " + logFile() + " --onto collector >/dev/null").status, 0);
    Outcome r = run(kLocklog + " read --csv");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kExpectedCsv);
}

TEST_F(LocklogProgram, ReadsADataCardOfTheConfiguredTechnology) {
    ASSERT_EQ(run(kVtsim + " locklog write " + logFile() + " --onto at88rf256 --port 2 >/dev/null").status, 0);
    std::string settings = scratch_.write("Zarimo.ini", "[Config]\nLockType=2\nCommProt=1\n").string();
    Outcome r = run(kLocklog + " read --csv --settings " + settings);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kExpectedCsv);
}

TEST_F(LocklogProgram, SetsTheCollectorClockAndReportsAFailure) {
    ASSERT_EQ(run(kVtsim + " collector attach >/dev/null").status, 0);
    EXPECT_EQ(run(kLocklog + " set-clock --time '2007-05-22 14:30:05'").status, 0);
    EXPECT_NE(run(kVtsim + " collector show").out.find("last clock bytes received: 07 05 22 14 30 05"),
              std::string::npos);
    ASSERT_EQ(run(kVtsim + " collector fault refuse >/dev/null").status, 0);
    Outcome r = run(kLocklog + " set-clock 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("rlCorrespondenceError"), std::string::npos) << r.out;
}

}  // namespace
