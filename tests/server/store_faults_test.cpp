// The record store failing under a running Portello: the database file taken
// away, read-only, or locked by another program. The card is issued and "200"
// answered all the same (the store never changes a response), every failed store
// operation leaves one error line in the log, and once the fault is gone the next
// request writes its rows: nothing is lost from then on.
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
};

struct StoreFault {
    const char* name;
    bool beforeStart;  // armed before the program starts (else while it runs)
    std::function<void(StoreFaultTest&, const fs::path& database)> arm, disarm;
    int newCardErrors;   // SetLastCheckInTime, AddIssueRecord
    int copyCardErrors;  // GetLastCheckInTime, AddRoom, AddIssueRecord
};

TEST_F(StoreFaultTest, EachFaultKeepsTheResponseLogsEachFailureAndLosesNothingOnceGone) {
    std::unique_ptr<FilePermissionsBindRoot> permissions;
    std::unique_ptr<DatabaseLockedByAnotherProcess> locker;
    const StoreFault faults[] = {
        // Taken away while the program runs: the connection must not go on writing
        // into the file that no longer exists.
        {"missing", false, [](auto&, const fs::path& db) { fs::rename(db, fs::path(db) += ".away"); },
         [](auto&, const fs::path& db) { fs::rename(fs::path(db) += ".away", db); }, 2, 3},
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
         2, 2},
        // Held in an exclusive transaction by another program past the busy timeout.
        {"locked", false,
         [&](StoreFaultTest& test, const fs::path& db) {
             test.ShortenBusyTimeout();
             locker = std::make_unique<DatabaseLockedByAnotherProcess>(db);
         },
         [&](auto&, const fs::path&) { locker.reset(); }, 2, 3},
    };
    const int64_t cardNo = kCardIdentity + 8;
    for (const StoreFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        core_.reset();
        fs::remove(Database());
        CreateDatabase(Database());
        PlaceCard();
        if (fault.beforeStart) fault.arm(*this, Database());
        StartWithPreparedCard();
        if (!fault.beforeStart) fault.arm(*this, Database());

        std::string response;
        std::vector<std::string> errors = IssueAndCollectErrors(Stay(), &response);
        EXPECT_EQ(response, IssuedResponse(cardNo));
        EXPECT_EQ(errors.size(), static_cast<std::size_t>(fault.newCardErrors)) << ::testing::PrintToString(errors);
        errors = IssueAndCollectErrors(CopyStay(), &response);
        EXPECT_EQ(response, IssuedResponse(cardNo));
        EXPECT_EQ(errors.size(), static_cast<std::size_t>(fault.copyCardErrors)) << ::testing::PrintToString(errors);
        for (const std::string& error : errors) EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadBackCard().kind, 4) << "the card was issued";

        fault.disarm(*this, Database());
        EXPECT_TRUE(IssueRecords().empty()) << "nothing was written while the fault lasted";
        std::size_t before = Logged().size();
        EXPECT_EQ(Issue(), IssuedResponse(cardNo));
        EXPECT_EQ(Send(pms::IssueCardRequest(CopyStay())).Response, IssuedResponse(cardNo));
        std::vector<std::string> after = LoggedSince(before);
        EXPECT_EQ(Count(after, "新建房间000308"), 1);
        EXPECT_TRUE(std::all_of(after.begin(), after.end(),
                                [](const std::string& t) { return IsRequestLine(t) || t == "新建房间000308"; }))
            << ::testing::PrintToString(after);
        // The new card stored its start (now − 30 minutes); the copy card used it.
        EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"), (Rows{{"000308", "2008-03-15 13:32:30"}}));
        EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(cardNo), "000308", "0"}, {std::to_string(cardNo), "000308", "1"}}));
        EXPECT_EQ(Sql("select LastCheckInTime from T_IssueCardRecord"),
                  (Rows{{"2008-03-15 13:32:30"}, {"2008-03-15 13:32:30"}}));
    }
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
