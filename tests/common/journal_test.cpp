// Journal lines: the priority prefix exactly when standard error is the
// journal's stream, and text from outside that cannot forge a line or steer a
// terminal.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"

namespace {

using vt::journal::Priority;

TEST(JournalTest, EscapesControlsAndStrayBytesAndKeepsUtf8) {
    struct Case {
        std::string text, escaped;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"发卡器上没有卡", "发卡器上没有卡"},
        {"reader\n<3>forged line", "reader\\n<3>forged line"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"C:\\Zarimo.ini", "C:\\\\Zarimo.ini"},
        {"c1 \xc2\x9b" "2J", "c1 \\xc2\\x9b2J"},            // U+009B, the 8-bit CSI
        {"stray \x9b" "2J", "stray \\x9b2J"},               // not UTF-8 at all
        {"cut \xe5\x8f", "cut \\xe5\\x8f"},                  // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vt::journal::Escape(c.text), c.escaped);
    }
}

TEST(JournalTest, PrefixesThePriorityForTheJournalAndTheNameElsewhere) {
    EXPECT_EQ(vt::journal::FormatLine(Priority::Error, "x\ny", true), "<3>x\\ny");
    EXPECT_EQ(vt::journal::FormatLine(Priority::Warning, "w", true), "<4>w");
    EXPECT_EQ(vt::journal::FormatLine(Priority::Info, "i", true), "<6>i");
    const std::string name = program_invocation_short_name;
    EXPECT_EQ(vt::journal::FormatLine(Priority::Error, "e", false), name + ": error: e");
    EXPECT_EQ(vt::journal::FormatLine(Priority::Warning, "w", false), name + ": warning: w");
    EXPECT_EQ(vt::journal::FormatLine(Priority::Info, "i", false), name + ": i");
}

// Standard error pointed at a file for the test's lines, then given back.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const std::filesystem::path& file) {
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorToFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(JournalTest, WritesThePrefixOnlyWhenJournalStreamNamesStandardError) {
    vt::test::ScratchDir scratch;
    const std::filesystem::path file = scratch.path() / "stderr";
    {
        StandardErrorToFile redirect(file);
        struct stat info {};
        ASSERT_EQ(::fstat(STDERR_FILENO, &info), 0);
        const std::string stream = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
        ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
        vt::journal::Error("refused");
        vt::journal::Warning("look");
        vt::journal::Info("fine");
        // Another stream (the journal of a parent whose standard error this no longer is).
        ::setenv("JOURNAL_STREAM", (std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1)).c_str(), 1);
        vt::journal::Info("to a file");
        ::unsetenv("JOURNAL_STREAM");
        vt::journal::Warning("unset");
    }
    const std::string name = program_invocation_short_name;
    EXPECT_EQ(Slurp(file), "<3>refused\n<4>look\n<6>fine\n" + name + ": to a file\n" + name + ": warning: unset\n");
}

}  // namespace
