// The record store failing under a running Portello: the database file taken
// away, read-only, locked by another program, or the disk full. The card is
// issued and "200" answered all the same (the store never changes a response):
// the request that meets the fault logs it as one line, the store counts as
// down, and later requests keep their rows in the outbox without waiting for
// the database again. The retry (run by hand here: the periodic one would race
// the checks) writes them, in order and once, on a fresh connection; nothing
// answered with "200" is lost. With the outbox unusable as well, no card is
// issued: a "200" always has a durable row behind it.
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
    // The lock tests wait for a database held past the lock timeout; one second
    // instead of the installed three keeps them short.
    void ShortenLockTimeout() {
        core_->Store.SetTimeouts({1, 5});
        core_->Store.CloseConnection();
    }
    fs::path Database() const { return program_ / "Client.db"; }
    using PortelloOnWorkstation::folder_;
};

struct StoreFault {
    const char* name;
    bool beforeStart;  // armed before the program starts (else while it runs)
    std::function<void(StoreFaultTest&, const fs::path& database)> arm, disarm;
    int newCardErrors;  // the request's write, which finds the store down
};

TEST_F(StoreFaultTest, EachFaultKeepsTheResponseLogsEachFailureAndLosesNothing) {
    std::unique_ptr<FilePermissionsBindRoot> permissions;
    std::unique_ptr<DatabaseLockedByAnotherProcess> locker;
    std::unique_ptr<FileSizeLimit> limit;
    const StoreFault faults[] = {
        // Taken away while the program runs: the connection must not go on writing
        // into the file that no longer exists.
        {"missing", false, [](auto&, const fs::path& db) { fs::rename(db, fs::path(db) += ".away"); },
         [](auto&, const fs::path& db) { fs::rename(fs::path(db) += ".away", db); }, 1},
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
         1},
        // Held in an exclusive transaction by another program past the busy
        // timeout (readers are let in: write-ahead log).
        {"locked", false,
         [&](StoreFaultTest& test, const fs::path& db) {
             test.ShortenLockTimeout();
             locker = std::make_unique<DatabaseLockedByAnotherProcess>(db);
         },
         [&](auto&, const fs::path&) { locker.reset(); }, 1},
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
         [&](auto&, const fs::path&) { limit.reset(); }, -1},
    };
    const int64_t cardNo = kCardIdentity + 8;
    for (const StoreFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        core_.reset();
        for (const char* file : {"Client.db", "Client.db-wal", "Client.db-shm", "Outbox.dat"}) fs::remove(program_ / file);
        CreateDatabase(Database());
        PlaceCard();
        if (fault.beforeStart) fault.arm(*this, Database());
        StartCore(RetryByHand);
        PrepareCard();
        if (!fault.beforeStart) fault.arm(*this, Database());

        std::string response;
        std::vector<std::string> errors = IssueAndCollectErrors(Stay(), &response);
        EXPECT_EQ(response, IssuedResponse(cardNo));
        if (fault.newCardErrors >= 0) {
            EXPECT_EQ(errors.size(), static_cast<std::size_t>(fault.newCardErrors)) << ::testing::PrintToString(errors);
        }
        EXPECT_TRUE(core_->Store.Down());
        // Down: the copy card reads the stay's start from the outbox and keeps its
        // row there, without another wait for the database or another error line.
        errors = IssueAndCollectErrors(CopyStay(), &response);
        EXPECT_EQ(response, IssuedResponse(cardNo));
        if (fault.newCardErrors >= 0) {
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        }
        for (const std::string& error : errors) EXPECT_FALSE(error.empty());
        CardOnEncoder copyCard = ReadBackCard();
        EXPECT_EQ(copyCard.kind, 4) << "the card was issued";
        EXPECT_EQ(copyCard.start, (std::vector<int16_t>{2008, 3, 15, 13, 32})) << "the copy card found the stay's start in the outbox";
        EXPECT_EQ(core_->Store.PendingWrites(), 2u);

        std::size_t before = Logged().size();
        fault.disarm(*this, Database());
        core_->Store.RetryOutbox();
        EXPECT_FALSE(core_->Store.Down());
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

// The store down and the outbox unable to take a row as well: no card is
// written and the PMS gets "500", with a line in the log and a warning for the
// journal that say why. Once the outbox works again, cards are issued again and
// their rows wait there.
TEST_F(StoreFaultTest, WithTheStoreDownAndTheOutboxUnusableNoCardIsIssued) {
    const fs::path outbox = program_ / "Outbox.dat";
    std::unique_ptr<FilePermissionsBindRoot> permissions;
    std::unique_ptr<FileSizeLimit> limit;
    struct OutboxFault {
        const char* name;
        bool beforeStart;  // a thread drops root's rights for itself and the threads it makes
        std::function<void()> arm, disarm;
        const char* why;  // in the log line; nullptr: the log is as full as the outbox
    };
    const OutboxFault faults[] = {
        {"a directory", false, [&] { fs::create_directory(outbox); }, [&] { fs::remove(outbox); }, "Is a directory"},
        {"read-only", true,
         [&] {
             fs::permissions(outbox, fs::perms::owner_read | fs::perms::group_read);
             permissions = std::make_unique<FilePermissionsBindRoot>();
         },
         [&] {
             fs::permissions(outbox, fs::perms::owner_write, fs::perm_options::add);
             permissions.reset();
         },
         "Permission denied"},
        {"file system full", false, [&] { limit = std::make_unique<FileSizeLimit>(1024); }, [&] { limit.reset(); },
         nullptr},
    };
    fs::rename(Database(), program_ / "Client.away");
    std::vector<std::string> warnings;
    auto start = [&] {
        StartCore(RetryByHand);
        if (!prepared_) PrepareCard();  // after a restart the card issued before is on the encoder
        ASSERT_TRUE(core_->Store.Down()) << "the first connection failed";
        core_->Store.Warn = [&](const std::string& text) { warnings.push_back(text); };
    };
    start();
    std::size_t issued = 0;
    for (const OutboxFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        if (fault.beforeStart) {
            core_.reset();
            fault.arm();
            start();
        } else {
            fault.arm();
        }
        const CardOnEncoder before = ReadBackCard();
        std::size_t logged = Logged().size();
        EXPECT_EQ(Issue(), kIssueFailedResponse);
        const CardOnEncoder after = ReadBackCard();
        EXPECT_EQ(std::tie(after.kind, after.room, after.start, after.end),
                  std::tie(before.kind, before.room, before.start, before.end))
            << "the card was not touched";
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(warnings.back().find("no card is issued"), std::string::npos) << warnings.back();
        if (fault.why) {
            std::vector<std::string> lines = LoggedSince(logged);
            EXPECT_EQ(Count(lines, "房间(08)发卡失败"), 1);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) {
                                        return line.find("no card is issued") != std::string::npos &&
                                               line.find(fault.why) != std::string::npos;
                                    }),
                      1)
                << ::testing::PrintToString(lines);
        }
        warnings.clear();
        fault.disarm();
        EXPECT_EQ(Issue(), IssuedResponse(kCardIdentity + 8));
        EXPECT_EQ(core_->Store.PendingWrites(), ++issued);
        EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    }
    fs::rename(program_ / "Client.away", Database());
    core_->Store.RetryOutbox();
    EXPECT_EQ(IssueRecords().size(), issued);
}

// When the outbox fails only after the card was written (the store was up when
// the request began), the row is held in memory, shown in HeldInMemory, and
// written once the store works again.
TEST_F(StoreFaultTest, ARowTheOutboxCannotTakeIsHeldInMemoryUntilItIsWritten) {
    StartCore(RetryByHand);
    PrepareCard();
    ASSERT_FALSE(core_->Store.Down());
    std::vector<std::string> warnings;
    core_->Store.Warn = [&](const std::string& text) { warnings.push_back(text); };
    fs::rename(Database(), program_ / "Client.away");
    fs::create_directory(program_ / "Outbox.dat");
    EXPECT_EQ(Issue(), IssuedResponse(kCardIdentity + 8));
    EXPECT_EQ(core_->Store.HeldInMemory(), 1u);
    EXPECT_EQ(core_->Store.PendingWrites(), 0u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("held in memory"), std::string::npos) << warnings[0];
    // With a row held already and the outbox still unusable, no further card.
    EXPECT_EQ(Send(pms::IssueCardRequest(CopyStay())).Response, kIssueFailedResponse);
    fs::remove(program_ / "Outbox.dat");
    fs::rename(program_ / "Client.away", Database());
    core_->Store.RetryOutbox();
    EXPECT_EQ(core_->Store.HeldInMemory(), 0u);
    EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(kCardIdentity + 8), "000308", "0"}}));
    EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"), (Rows{{"000308", "2008-03-15 13:32:30"}}));
}

// A desk started while Client.db is write-protected: its reads work, the first
// write fails and waits in the outbox. Made writable, the file is written at the
// first retry, on a fresh connection: the one opened read-only stays so.
TEST_F(StoreFaultTest, AStoreStartedReadOnlyIsWrittenAtTheFirstRetryOnceWritable) {
    auto permissions = std::make_unique<FilePermissionsBindRoot>();
    fs::permissions(Database(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    StartCore(RetryByHand);
    PrepareCard();
    EXPECT_EQ(Issue(), IssuedResponse(kCardIdentity + 8));
    EXPECT_EQ(core_->Store.PendingWrites(), 1u);
    fs::permissions(Database(), fs::perms::owner_write, fs::perm_options::add);
    permissions.reset();
    core_->Store.RetryOutbox();
    EXPECT_EQ(core_->Store.PendingWrites(), 0u);
    EXPECT_FALSE(core_->Store.Down());
    EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(kCardIdentity + 8), "000308", "0"}}));
}

// An outbox that cannot be read at start ends the start: the program must not
// run on without the rows it holds, nor later trim entries it never read. The
// file stays as it was, and a start once it can be read takes its rows.
TEST_F(StoreFaultTest, AnOutboxThatCannotBeReadEndsTheStart) {
    const fs::path outbox = program_ / "Outbox.dat";
    const std::string rows = ReadFile(fs::path(PORTELLO_TEST_DATA) / "outbox-v1.dat");
    WriteFile(outbox, rows);
    fs::permissions(outbox, fs::perms::none);
    {
        FilePermissionsBindRoot permissions;
        try {
            TPortelloCore core(program_, clock_.Clock());
            ADD_FAILURE() << "started";
        } catch (const TOutboxUnreadable& error) {
            EXPECT_EQ(error.File, outbox);
            EXPECT_NE(error.Problem.find("Permission denied"), std::string::npos) << error.Problem;
        }
    }
    fs::permissions(outbox, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(outbox), rows);
    StartCore(RetryByHand);
    EXPECT_EQ(core_->Store.PendingWrites(), 0u) << "written by the first connection";
    EXPECT_EQ(IssueRecords(), (Rows{{"167154694", "0000102", "0"}, {"167154694", "0000102", "1"}}));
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
        if (reopening) core_->Store.CloseConnection();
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
