// The record store failing under a running Portello: the database file taken
// away, read-only, locked by another program, or the disk full. The card is
// issued and "200" answered all the same (the store never changes a response),
// each request logs the failure as one line, and the rows wait in the outbox:
// once the fault is gone the next request writes them, in order and once, before
// its own; nothing answered with "200" is lost.
#include <soci/soci.h>
#include <sys/stat.h>

#include "PortelloOnWorkstation.h"

namespace portello::test {
namespace {

// The lines a successful issue logs besides the store's own; anything else
// between "收到消息" and "完成一次操作" is a store error line.
bool IsRequestLine(const std::string& text) {
    return text == "收到消息: " || text.starts_with("<") || text == "执行操作->" ||
           text.starts_with("发卡成功,卡号为:,") || text == "房间(08)发卡成功" || text == "完成一次操作";
}

class StoreFaultTest : public PortelloOnWorkstation {
public:
    // Issues a card and answers the lines its request logged that are neither the
    // request's own nor "新建房间" (the store's error lines).
    std::vector<std::string> IssueAndCollectErrors(const pms::TIssueCardFields& stay, std::string* response) {
        std::size_t before = Logged().size();
        *response = Send(pms::IssueCardRequest(stay)).Response;
        std::vector<std::string> errors;
        for (const std::string& text : LoggedSince(before))
            if (!IsRequestLine(text) && !text.starts_with("新建房间")) errors.push_back(text);
        return errors;
    }
    // The lock tests wait for a database held past the busy timeout; one second
    // instead of the installed five keeps them short.
    void ShortenBusyTimeout() {
        std::string& connection = core_->Store.ConnectionString;
        std::size_t at = connection.find("timeout=5");
        ASSERT_NE(at, std::string::npos) << connection;
        connection.replace(at, 9, "timeout=1");
        core_->Store.Connection->close();
    }
    fs::path Database() const { return program_ / "Client.db"; }
    using PortelloOnWorkstation::folder_;
};

struct StoreFault {
    const char* name;
    bool beforeStart;  // armed before the program starts (else while it runs)
    std::function<void(StoreFaultTest&, const fs::path& database)> arm, disarm;
    int newCardErrors;   // the request's write
    int copyCardErrors;  // the room's time read, the write (waiting behind the first)
};

TEST_F(StoreFaultTest, EachFaultKeepsTheResponseLogsEachFailureAndLosesNothing) {
    std::unique_ptr<FilePermissionsBindRoot> permissions;
    std::unique_ptr<DatabaseLockedByAnotherProcess> locker;
    std::unique_ptr<FileSizeLimit> limit;
    const StoreFault faults[] = {
        // Taken away while the program runs: the connection must not go on writing
        // into the file that no longer exists.
        {"missing", false, [](auto&, const fs::path& db) { fs::rename(db, fs::path(db) += ".away"); },
         [](auto&, const fs::path& db) { fs::rename(fs::path(db) += ".away", db); }, 1, 2},
        // Read-only when the program starts: reads work, every write fails.
        {"read-only", true,
         [&](auto&, const fs::path& db) {
             permissions = std::make_unique<FilePermissionsBindRoot>();
             fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         [&](auto&, const fs::path& db) {
             fs::permissions(db, fs::perms::owner_write, fs::perm_options::add);
             permissions.reset();
         },
         1, 1},
        // Held in an exclusive transaction by another program past the busy
        // timeout (readers are let in: write-ahead log).
        {"locked", false,
         [&](StoreFaultTest& test, const fs::path& db) {
             test.ShortenBusyTimeout();
             locker = std::make_unique<DatabaseLockedByAnotherProcess>(db);
         },
         [&](auto&, const fs::path&) { locker.reset(); }, 1, 1},
        // The disk full for the database's files (every one is larger than the
        // room left), not yet for the small outbox. The log is as full: its
        // lines are not counted.
        {"disk full", false,
         [&](StoreFaultTest& test, const fs::path& db) {
             uintmax_t room = 0;  // the simulated workstation's files must still fit
             for (const auto& entry : fs::recursive_directory_iterator(test.folder_ / "devices"))
                 if (entry.is_regular_file()) room = std::max(room, entry.file_size() + 2048);
             ASSERT_GT(fs::file_size(db), room);
             limit = std::make_unique<FileSizeLimit>(room);
         },
         [&](auto&, const fs::path&) { limit.reset(); }, -1, -1},
    };
    const int64_t cardNo = kCardIdentity + 8;
    for (const StoreFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        core_.reset();
        for (const char* file : {"Client.db", "Client.db-wal", "Client.db-shm", "Outbox.dat"}) fs::remove(program_ / file);
        CreateDatabase(Database());
        PlaceCard();
        if (fault.beforeStart) fault.arm(*this, Database());
        StartWithPreparedCard();
        if (!fault.beforeStart) fault.arm(*this, Database());

        std::string response;
        std::vector<std::string> errors = IssueAndCollectErrors(Stay(), &response);
        EXPECT_EQ(response, IssuedResponse(cardNo));
        if (fault.newCardErrors >= 0) {
            EXPECT_EQ(errors.size(), static_cast<std::size_t>(fault.newCardErrors)) << ::testing::PrintToString(errors);
        }
        errors = IssueAndCollectErrors(CopyStay(), &response);
        EXPECT_EQ(response, IssuedResponse(cardNo));
        if (fault.copyCardErrors >= 0) {
            EXPECT_EQ(errors.size(), static_cast<std::size_t>(fault.copyCardErrors)) << ::testing::PrintToString(errors);
        }
        for (const std::string& error : errors) EXPECT_FALSE(error.empty());
        CardOnEncoder copyCard = ReadBackCard();
        EXPECT_EQ(copyCard.kind, 4) << "the card was issued";
        EXPECT_EQ(copyCard.start, (std::vector<int16_t>{2008, 3, 15, 13, 32})) << "the copy card found the stay's start in the outbox";
        EXPECT_EQ(core_->Store.PendingWrites(), 2u);

        // From here the periodic retry may write the waiting rows before the next request does.
        std::size_t before = Logged().size();
        fault.disarm(*this, Database());
        clock_.Now = At(2008, 3, 15, 15, 0);
        EXPECT_EQ(Issue(), IssuedResponse(cardNo));
        EXPECT_EQ(Send(pms::IssueCardRequest(CopyStay())).Response, IssuedResponse(cardNo));
        std::vector<std::string> after = LoggedSince(before);
        EXPECT_EQ(Count(after, "新建房间000308"), 1);
        std::vector<std::string> unexpected;
        std::copy_if(after.begin(), after.end(), std::back_inserter(unexpected),
                     [](const std::string& t) { return !IsRequestLine(t) && t != "新建房间000308"; });
        EXPECT_TRUE(unexpected.empty()) << ::testing::PrintToString(unexpected);
        // The waiting rows first, then the new ones; the room holds the last stay.
        EXPECT_EQ(core_->Store.PendingWrites(), 0u);
        EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"), (Rows{{"000308", "2008-03-15 14:30:00"}}));
        EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(cardNo), "000308", "0"},
                                        {std::to_string(cardNo), "000308", "1"},
                                        {std::to_string(cardNo), "000308", "0"},
                                        {std::to_string(cardNo), "000308", "1"}}));
        EXPECT_EQ(Sql("select LastCheckInTime, OpratingTime from T_IssueCardRecord order by rowid"),
                  (Rows{{"2008-03-15 13:32:30", "2008-03-15 14:02:30"},
                        {"2008-03-15 13:32:30", "2008-03-15 14:02:30"},
                        {"2008-03-15 14:30:00", "2008-03-15 15:00:00"},
                        {"2008-03-15 14:30:00", "2008-03-15 15:00:00"}}));
        clock_.Now = At(2008, 3, 15, 14, 2, 30);
    }
}

// Rows that wait in the outbox are written by the periodic retry as well, with
// no request to bring them, and survive the end of the program.
TEST_F(StoreFaultTest, WaitingRowsAreWrittenWithoutARequestAndSurviveARestart) {
    StartWithPreparedCard();
    fs::rename(Database(), program_ / "Client.away");
    EXPECT_EQ(Issue(), IssuedResponse(kCardIdentity + 8));
    core_.reset();  // the rows are in the outbox file, not in memory alone
    StartCore();
    ASSERT_EQ(core_->Store.PendingWrites(), 1u);
    fs::rename(program_ / "Client.away", Database());
    for (int i = 0; i < 100 && IssueRecords().empty(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(kCardIdentity + 8), "000308", "0"}}));
    EXPECT_EQ(Sql("select RoomNo from T_Room"), (Rows{{"000308"}}));
}

// A database that another program holds only briefly costs no row: the store
// waits for the lock (the busy timeout) instead of failing at once, also when
// the lock meets the opening of the connection (at start-up, or after a failure).
TEST_F(StoreFaultTest, ABriefLockIsWaitedFor) {
    StartWithPreparedCard();
    for (bool reopening : {false, true}) {
        SCOPED_TRACE(reopening ? "while the connection opens" : "while connected");
        Sql("delete from T_Room; delete from T_IssueCardRecord");
        if (reopening) core_->Store.Connection->close();
        auto locker = std::make_unique<DatabaseLockedByAnotherProcess>(Database());
        std::thread release([&] {
            std::this_thread::sleep_for(300ms);
            locker->Release();
        });
        std::string response;
        std::vector<std::string> errors = IssueAndCollectErrors(Stay(), &response);
        release.join();
        EXPECT_EQ(response, IssuedResponse(kCardIdentity + 8));
        EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        EXPECT_EQ(Sql("select RoomNo from T_Room"), (Rows{{"000308"}}));
        EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(kCardIdentity + 8), "000308", "0"}}));
    }
}

// A database file replaced while the program runs (restored from a backup, say):
// the rows go into the file that is there now, not into the one taken away.
TEST_F(StoreFaultTest, AReplacedDatabaseFileIsTheOneWritten) {
    StartWithPreparedCard();
    fs::rename(Database(), program_ / "Client.old");
    CreateDatabase(Database());
    EXPECT_EQ(Issue(), IssuedResponse(kCardIdentity + 8));
    EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(kCardIdentity + 8), "000308", "0"}}));
    EXPECT_TRUE(test::Sql(program_ / "Client.old", "select * from T_IssueCardRecord").empty());
}

}  // namespace
}  // namespace portello::test
