// The day's log unwritable under a running Portello: the file read-only, the
// folder read-only before the day's file exists, the disk full (the file on
// /dev/full), and the disk filling up in the middle of a line (a file size
// limit). Requests are served all the same, the record store is written, the
// log never keeps a line cut short, and it resumes with whole lines once the
// fault is gone.
#include "PortelloOnWorkstation.h"

namespace portello::test {
namespace {

struct LogFault {
    const char* name;
    std::function<void(const fs::path& log)> arm, disarm;
    bool storeWritten;  // the record store lives in the same folder
};

class LogFaultTest : public PortelloOnWorkstation {};

TEST_F(LogFaultTest, RequestsAreServedAndTheLogResumesWhole) {
    // For the whole test: the server's threads take the capabilities of the
    // thread that starts them.
    FilePermissionsBindRoot permissions;
    std::unique_ptr<FileSizeLimit> limit;
    const fs::path folder = program_;
    const LogFault faults[] = {
        // Room for a few bytes more: the first line is cut short by the limit,
        // every later one refused. (First, while the log is
        // still longer than the database.)
        {"disk filling up in mid-line",
         [&](const fs::path& log) { limit = std::make_unique<FileSizeLimit>(fs::file_size(log) + 25); },
         [&](const fs::path&) { limit.reset(); }, true},
        {"log file read-only",
         [&](const fs::path& log) {
             fs::permissions(log, fs::perms::owner_read);
         },
         [&](const fs::path& log) {
             fs::permissions(log, fs::perms::owner_write, fs::perm_options::add);
         },
         true},
        // The folder is the program's; the database's write-ahead log exists
        // already, so its rows are kept though the log lines are lost.
        {"log folder read-only, no log file yet",
         [&](const fs::path& log) {
             fs::remove(log);
             fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
         },
         [&](const fs::path&) {
             fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
         },
         true},
        {"disk full",
         [](const fs::path& log) {
             fs::remove(log);
             fs::create_symlink("/dev/full", log);
         },
         [](const fs::path& log) { fs::remove(log); }, true},
    };

    // An earlier run of the day left a long log, longer than the database (the
    // size limit applies to every file this process writes).
    StartWithPreparedCard();
    fs::path log = LogFile();
    core_.reset();
    std::string earlier;
    for (int i = 0; i < 2000; ++i) earlier += "2008-03-15 08:00:00 earlier line of the day " + std::to_string(i) + "\r\n";
    WriteFile(log, earlier);
    ASSERT_GT(fs::file_size(log), fs::file_size(program_ / "Client.db") + 16384);
    StartCore();
    ASSERT_EQ(LogFile(), log);

    const int64_t cardNo = kCardIdentity + 8;
    int rows = 0;
    for (const LogFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        std::string before = ReadFile(log);
        fault.arm(log);
        EXPECT_EQ(Issue(), IssuedResponse(cardNo));
        EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("200", "读卡成功", cardNo));
        if (fault.storeWritten) ++rows;
        fault.disarm(log);
        EXPECT_EQ(static_cast<int>(IssueRecords().size()), rows);

        std::string during = fs::exists(log) ? ReadFile(log) : "";
        EXPECT_TRUE(during.empty() || during == before) << "nothing of the fault's lines is left in the log";
        EXPECT_EQ(Issue(), IssuedResponse(cardNo));
        ++rows;
        EXPECT_EQ(static_cast<int>(IssueRecords().size()), rows) << "the store goes on";
        EXPECT_TRUE(LogLinesWhole(log));
        std::vector<std::string> texts = LoggedTexts(log);
        std::vector<std::string> last(texts.end() - std::min<long>(6, static_cast<long>(texts.size())), texts.end());
        EXPECT_EQ(last, (std::vector<std::string>{"收到消息: ", pms::IssueCardRequest(Stay()), "执行操作->",
                                                  "发卡成功,卡号为:," + std::to_string(cardNo), "房间(08)发卡成功",
                                                  "完成一次操作"}));
    }
}

}  // namespace
}  // namespace portello::test
