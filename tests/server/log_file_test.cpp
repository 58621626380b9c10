// The daily log: its name, stamps, line ends, concurrent writers and the lines
// that cannot be written.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "settings/LogFileUnit.h"
#include "ServerTestSupport.h"

namespace portello::test {
namespace {

TEST(LogFileTest, NamedByTheStartDate) {
    EXPECT_EQ(DailyLogFileName(At(2008, 3, 5, 23, 59, 59)), "20080305.LOG");
    EXPECT_EQ(DailyLogFileName(At(2026, 12, 15, 0, 0, 0)), "20261215.LOG");
}

TEST(LogFileTest, EachLineIsStampedAndEndsWithCrLf) {
    TempFolder folder;
    FakeClock clock;
    clock.Now = At(2008, 3, 15, 14, 5, 9);
    TLogFile log(folder / "20080315.LOG", clock.Clock());
    log.WriteLine("系统初始化成功");
    clock.Now = At(2008, 3, 15, 9, 0, 0);
    log.WriteLine("收到消息: \r\n<Request type=\"ReadCard\"/>");
    EXPECT_EQ(ReadFile(folder / "20080315.LOG"),
              "2008-03-15 14:05:09 系统初始化成功\r\n"
              "2008-03-15 09:00:00 收到消息: \r\n<Request type=\"ReadCard\"/>\r\n");
    // The log holds guest names: other users of the machine cannot read it.
    EXPECT_EQ(fs::status(folder / "20080315.LOG").permissions() & fs::perms::others_all, fs::perms::none);
}

TEST(LogFileTest, ASecondRunOnTheSameDayAppends) {
    TempFolder folder;
    fs::path file = folder / "20080315.LOG";
    {
        TLogFile first(file);
        first.WriteLine("first run");
    }
    TLogFile second(file);
    second.WriteLine("second run");
    EXPECT_EQ(LoggedTexts(file), (std::vector<std::string>{"first run", "second run"}));
}

TEST(LogFileTest, ConcurrentWritersLeaveWholeLines) {
    TempFolder folder;
    fs::path file = folder / "log.LOG";
    TLogFile log(file);
    constexpr int kThreads = 8, kLines = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.WriteLine("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                              std::string(200, static_cast<char>('a' + t)));
        });
    for (auto& w : writers) w.join();

    std::vector<std::string> lines = FileLines(file);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d thread (\d) line \d+ ([a-h])\2{199})");
    std::vector<int> perThread(kThreads);
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        EXPECT_EQ(match[2].str()[0], 'a' + std::stoi(match[1].str()));
        ++perThread[std::stoi(match[1].str())];
    }
    for (int count : perThread) EXPECT_EQ(count, kLines);
}

TEST(LogFileTest, LinesThatCannotBeWrittenAreDroppedSilently) {
    TempFolder folder;
    fs::path file = folder / "later" / "log.LOG";
    TLogFile log(file);
    EXPECT_NO_THROW(log.WriteLine("lost"));
    EXPECT_FALSE(fs::exists(file));
    fs::create_directory(folder / "later");  // the next line tries again
    log.WriteLine("kept");
    EXPECT_EQ(LoggedTexts(file), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace portello::test
