// The record store on a real PostgreSQL server (the private one of
// scripts/pg-test-server, started by the CTest fixture): the same rows as on
// SQLite, one room row when two desks write the same room at once, the server
// stopped and started again under a running store, the server gone silent
// (behind a proxy that stops passing anything on) or holding a lock, a database
// of the earlier program upgraded, and two real Portellos — each with its own
// folder, port and simulated encoder — sharing one database, also for the
// answers kept under the JSON API's Idempotency-Keys.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <barrier>
#include <map>
#include <cstdio>
#include <thread>

#include "store/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"
#include "PmsClient.h"
#include "ServerTestSupport.h"
#include "settings/SettingsIni.h"
#include "SoakServer.h"
#include "HttpsClient.h"
#include "settings/ApiTokensUnit.h"
#include "StoreProxy.h"
#include "store/StoreSchema.h"

#include <soci/soci.h>

namespace portello::test {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
    return output;
}

class PostgresqlStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv("PORTELLO_TEST_PG_FOLDER");
        if (!folder) GTEST_SKIP() << "no test server: run through ctest (PORTELLO_TEST_PG_FOLDER)";
        server_ = folder;
        std::string conninfo = ReadFile(server_ / "conninfo");
        server_conninfo_ = conninfo.substr(0, conninfo.find('\n'));
        database_ = "portello_" + TStoreOutbox::NewKey().substr(0, 12);
        Psql(server_conninfo_, "create database " + database_);
        conninfo_ = server_conninfo_ + " dbname=" + database_;
        // The installation's script, then as a desk leaves it: at the current version.
        RunScript(conninfo_, InstallFile("schema-postgresql.sql"));
        soci::session sql("postgresql", conninfo_);
        sql << "set client_min_messages to warning";
        UpgradeSchema(sql, TStoreLocation::TEngine::Postgresql);
    }
    static void RunScript(const std::string& conninfo, const fs::path& script) {
        Shell("psql " + Quoted(conninfo) + " -X -q -v ON_ERROR_STOP=1 -f " + Quoted(script.string()) + " 2>&1");
    }
    // A keyword's value in the server's connection keywords.
    std::string Keyword(const std::string& name) const {
        std::size_t at = server_conninfo_.find(name + "=");
        std::string rest = server_conninfo_.substr(at + name.size() + 1);
        return rest.substr(0, rest.find(' '));
    }
    // The setting that reaches the database through the proxy.
    std::string Through(const load::TStoreProxy& proxy, int connectTimeout) const {
        return "postgresql: host=127.0.0.1 port=" + std::to_string(proxy.Port()) + " user=" + Keyword("user") +
               " dbname=" + database_ + " connect_timeout=" + std::to_string(connectTimeout);
    }
    void TearDown() override {
        if (database_.empty()) return;
        ServerCommand("start");  // a test that stopped it may have failed half-way
        Psql(server_conninfo_, "drop database " + database_ + " with (force)");
    }

    static Rows Psql(const std::string& conninfo, const std::string& sql) {
        std::string text = Shell("psql " + Quoted(conninfo) + " -X -q -A -t -F '|' -v ON_ERROR_STOP=1 -c " + Quoted(sql) + " 2>&1");
        Rows rows;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            rows.emplace_back();
            for (std::size_t from = 0;;) {
                std::size_t bar = line.find('|', from);
                rows.back().push_back(line.substr(from, bar - from));
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
        }
        return rows;
    }
    Rows Sql(const std::string& sql) const { return Psql(conninfo_, sql); }
    void ServerCommand(const std::string& action) const {
        Shell(Quoted(PG_TEST_SERVER) + " " + action + " " + Quoted(server_.string()) + " 2>&1");
    }
    std::string Setting() const { return "postgresql: " + conninfo_; }
    std::unique_ptr<TDoorlockRecordManager> Store(TLogFile& log, const fs::path& outbox = {},
                                                  const std::string& setting = {}) const {
        auto store = std::make_unique<TDoorlockRecordManager>(log);
        store->SetLocation(TStoreLocation::FromSetting(setting.empty() ? Setting() : setting), folder_ / "unused.db");
        if (!outbox.empty()) store->SetOutboxFile(outbox);
        return store;
    }

    fs::path server_;
    std::string server_conninfo_, conninfo_, database_;
    TempFolder folder_;
    TLogFile log_{folder_ / "test.LOG"};
};

TIssueRecord Record(const std::string& registerId, const std::string& room, TDateTime start, bool copy = false) {
    return {registerId, "78571413", room, 1, start, At(2008, 3, 15, 13, 30), At(2008, 3, 17, 12, 15), copy, "王'小明",
            At(2008, 3, 15, 14, 2, 7)};
}

TEST_F(PostgresqlStoreTest, RoomsAndIssueRowsAsOnTheEmbeddedStore) {
    auto store = Store(log_);
    ASSERT_TRUE(store->Open()) << ::testing::PrintToString(LoggedTexts(log_.FileName));
    EXPECT_EQ(store->GetLastCheckInTime("0'3"), std::nullopt);
    store->SetLastCheckInTime("0'3", At(2008, 3, 15, 13, 30));
    store->SetLastCheckInTime("0'3", At(999, 3, 20, 8, 0, 5));
    EXPECT_EQ(store->GetLastCheckInTime("0'3"), At(999, 3, 20, 8, 0, 5));
    store->AddRoom("0'3", At(2008, 1, 1, 0, 0));  // a key violation: logged, no second row
    store->Write({std::nullopt, Record("REG-1", "000308", At(2008, 3, 15, 13, 30), true)});
    EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"), (Rows{{"0'3", "0999-03-20 08:00:05"}}));
    EXPECT_EQ(IssueRecordsOf(Sql(SelectIssueRows("OpratingTime"))),
              std::vector<TIssueRecord>{Record("REG-1", "000308", At(2008, 3, 15, 13, 30), true)});
    std::vector<std::string> logged = LoggedTexts(log_.FileName);
    ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
    EXPECT_EQ(logged[0], "新建房间0'3");
    EXPECT_NE(logged[1].find("duplicate key"), std::string::npos) << logged[1];
}

// Two desks issue new cards for the same rooms at the same moment: each room
// keeps one row, with the time of the write that came last, and every issue
// row is there.
TEST_F(PostgresqlStoreTest, ConcurrentNewCardsForOneRoomLeaveOneRow) {
    TLogFile logB(folder_ / "b.LOG");
    auto deskA = Store(log_), deskB = Store(logB);
    const int rooms = 20;
    std::barrier together(2);
    auto desk = [&](TDoorlockRecordManager& store, const std::string& name, TDateTime start) {
        for (int r = 0; r < rooms; ++r) {
            together.arrive_and_wait();
            std::string room = "R" + std::to_string(r);
            store.Write({TRoomChange{TRoomChange::TKind::Set, room, start}, Record(name, room, start)});
        }
    };
    std::thread a(desk, std::ref(*deskA), "A", At(2008, 3, 15, 13, 0));
    std::thread b(desk, std::ref(*deskB), "B", At(2008, 3, 15, 14, 0));
    a.join();
    b.join();
    EXPECT_EQ(Sql("select count(*), count(distinct RoomNo) from T_Room"), (Rows{{"20", "20"}}));
    EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord where RegisterId='A'"), (Rows{{"20"}}));
    EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord where RegisterId='B'"), (Rows{{"20"}}));
    EXPECT_EQ(deskA->PendingWrites() + deskB->PendingWrites(), 0u);
    // No error: the insert that met the other desk's row became an update.
    for (const TLogFile* log : {&log_, &logB})
        for (const std::string& line : LoggedTexts(log->FileName)) EXPECT_TRUE(line.starts_with("新建房间")) << line;

    // One after the other, the later card's time stays, whichever is earlier.
    deskB->SetLastCheckInTime("R0", At(2008, 3, 16, 9, 0));
    deskA->SetLastCheckInTime("R0", At(2008, 3, 16, 8, 0));
    EXPECT_EQ(Sql("select LastCheckInTime from T_Room where RoomNo='R0'"), (Rows{{"2008-03-16 08:00:00"}}));
}

// The database server stops under a running store and starts again: the rows
// written meanwhile wait in the outbox and go in, in order and once.
TEST_F(PostgresqlStoreTest, ServerStoppedAndStartedAgain) {
    auto store = Store(log_, folder_ / "Outbox.dat");
    ASSERT_TRUE(store->Write({TRoomChange{TRoomChange::TKind::Set, "000308", At(2008, 3, 15, 13, 0)},
                              Record("1", "000308", At(2008, 3, 15, 13, 0))}));
    ServerCommand("stop");
    EXPECT_FALSE(store->Write({TRoomChange{TRoomChange::TKind::Set, "000308", At(2008, 3, 15, 14, 0)},
                               Record("2", "000308", At(2008, 3, 15, 14, 0))}));
    EXPECT_EQ(store->GetLastCheckInTime("000308"), At(2008, 3, 15, 14, 0)) << "from the outbox";
    EXPECT_FALSE(store->Write({std::nullopt, Record("3", "000308", At(2008, 3, 15, 14, 0), true)}));
    EXPECT_EQ(store->PendingWrites(), 2u);
    ServerCommand("start");
    store->RetryOutbox();
    EXPECT_EQ(store->PendingWrites(), 0u);
    EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"), (Rows{{"000308", "2008-03-15 14:00:00"}}));
    EXPECT_EQ(Sql("select RegisterId, LastCheckInTime, IsCopy from T_IssueCardRecord order by OpratingTime, RegisterId"),
              (Rows{{"1", "2008-03-15 13:00:00", "f"}, {"2", "2008-03-15 14:00:00", "f"}, {"3", "2008-03-15 14:00:00", "t"}}));
    for (const std::string& line : LoggedTexts(log_.FileName)) EXPECT_FALSE(line.empty());
}

// A server that stops answering (its host drops every packet) costs the write
// that meets it one bounded wait: the statement timeout and a second. The store
// then counts as down: later writes go straight to the outbox and reads take
// what it holds, without a second wait. Retries while it is silent change
// nothing; once it answers again, the rows go in, in order and once.
TEST_F(PostgresqlStoreTest, ASilentServerCostsOneBoundedWait) {
    load::TStoreProxy proxy("127.0.0.1", std::stoi(Keyword("port")));
    auto store = Store(log_, folder_ / "Outbox.dat", Through(proxy, 2));
    store->SetTimeouts({1, 2});
    ASSERT_TRUE(store->Write({TRoomChange{TRoomChange::TKind::Set, "000308", At(2008, 3, 15, 13, 0)},
                              Record("1", "000308", At(2008, 3, 15, 13, 0))}));
    proxy.SetSilent(true);
    EXPECT_FALSE(store->Write({TRoomChange{TRoomChange::TKind::Set, "000308", At(2008, 3, 15, 14, 0)},
                               Record("2", "000308", At(2008, 3, 15, 14, 0))}));
    EXPECT_TRUE(store->Down());
    std::vector<std::string> logged = LoggedTexts(log_.FileName);
    ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
    EXPECT_EQ(logged[0], "新建房间000308");
    EXPECT_TRUE(logged[1].starts_with("the record store did not answer within 3 s")) << logged[1];

    EXPECT_FALSE(store->Write({std::nullopt, Record("3", "000308", At(2008, 3, 15, 14, 0), true)}));
    EXPECT_EQ(store->GetLastCheckInTime("000308"), At(2008, 3, 15, 14, 0));
    EXPECT_EQ(LoggedTexts(log_.FileName), logged) << "down: no second wait";
    store->RetryOutbox();
    EXPECT_TRUE(store->Down());
    EXPECT_EQ(store->PendingWrites(), 2u);

    proxy.SetSilent(false);
    store->RetryOutbox();
    EXPECT_FALSE(store->Down());
    EXPECT_EQ(store->PendingWrites(), 0u);
    EXPECT_EQ(Sql("select RegisterId from T_IssueCardRecord order by OpratingTime, RegisterId"),
              (Rows{{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(Sql("select LastCheckInTime from T_Room"), (Rows{{"2008-03-15 14:00:00"}}));
}

// Another client holds a lock on T_Room: the write that meets it waits the lock
// timeout, not as long as the lock is held, and the row waits in the outbox;
// the next write does not wait at all.
TEST_F(PostgresqlStoreTest, ALockHeldElsewhereCostsOneLockTimeout) {
    auto store = Store(log_, folder_ / "Outbox.dat");
    store->SetTimeouts({1, 5});
    ASSERT_TRUE(store->Open());
    soci::session locker("postgresql", conninfo_);
    locker << "begin";
    locker << "lock table T_Room in access exclusive mode";
    EXPECT_FALSE(store->Write({TRoomChange{TRoomChange::TKind::Set, "000308", At(2008, 3, 15, 13, 0)},
                               Record("1", "000308", At(2008, 3, 15, 13, 0))}));
    std::vector<std::string> logged = LoggedTexts(log_.FileName);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("lock timeout"), std::string::npos) << logged[0];
    EXPECT_FALSE(store->Write({TRoomChange{TRoomChange::TKind::Set, "000309", At(2008, 3, 15, 13, 0)},
                               Record("2", "000309", At(2008, 3, 15, 13, 0))}));
    EXPECT_EQ(LoggedTexts(log_.FileName), logged) << "down: no second wait";
    locker << "commit";
    store->RetryOutbox();
    EXPECT_EQ(store->PendingWrites(), 0u);
    EXPECT_EQ(Sql("select RoomNo from T_Room order by RoomNo"), (Rows{{"000308"}, {"000309"}}));
}

// A database the earlier program made and wrote is upgraded at the first
// connection and keeps its rows; a later step adds a column to a table with rows.
TEST_F(PostgresqlStoreTest, ADatabaseOfTheEarlierProgramIsUpgradedWithItsRows) {
    const std::string earlier = database_ + "_v1", conninfo = server_conninfo_ + " dbname=" + earlier;
    Psql(server_conninfo_, "create database " + earlier);
    struct TDrop {
        std::string conninfo, name;
        ~TDrop() { Psql(conninfo, "drop database " + name + " with (force)"); }
    } drop{server_conninfo_, earlier};
    RunScript(conninfo, fs::path(PORTELLO_TEST_DATA) / "postgresql-v1.sql");
    auto store = Store(log_, {}, "postgresql: " + conninfo);
    ASSERT_TRUE(store->Open());
    const int version = SchemaSteps().back().Version;
    EXPECT_EQ(LoggedTexts(log_.FileName),
              std::vector<std::string>{"record store tables upgraded from version 0 to " + std::to_string(version)});
    EXPECT_EQ(Psql(conninfo, "select Version from T_SchemaVersion"), Rows{{std::to_string(version)}});
    std::vector<TIssueRecord> rows = IssueRecordsOf(Psql(conninfo, SelectIssueRows("OpratingTime, IsCopy")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (TIssueRecord{"PMS-CLI", "167154693", "0000101", 1, At(2026, 12, 15, 20, 8, 55),
                                     At(2026, 12, 15, 14, 0), At(2026, 12, 17, 12, 0), true, "王'小明",
                                     At(2026, 12, 15, 20, 8, 55)}));
    EXPECT_TRUE(store->Write({TRoomChange{TRoomChange::TKind::Set, "0000101", At(2026, 12, 20, 9, 0)},
                              Record("3", "0000101", At(2026, 12, 20, 9, 0))}));
    EXPECT_EQ(Psql(conninfo, "select count(*), max(LastCheckInTime) from T_Room"),
              (Rows{{"1", "2026-12-20 09:00:00"}}));

    std::vector<TSchemaStep> steps = SchemaSteps();
    steps.push_back(
        {version + 1, "a column", {"ALTER TABLE T_IssueCardRecord ADD COLUMN Nationality TEXT"},
         {"ALTER TABLE T_IssueCardRecord ADD COLUMN Nationality TEXT"}});
    soci::session sql("postgresql", conninfo);
    TSchemaUpgrade upgrade = UpgradeSchema(sql, TStoreLocation::TEngine::Postgresql, steps);
    EXPECT_EQ(upgrade.From, version);
    EXPECT_EQ(upgrade.To, version + 1);
    EXPECT_EQ(Psql(conninfo, "select count(*), count(Nationality) from T_IssueCardRecord"), (Rows{{"3", "0"}}));
}

// A desk whose database server is silent from the start listens at once and
// reads cards while its store's first connection waits unanswered; its issue
// waits one bounded time and keeps the row, which goes in once the server
// answers again.
TEST_F(PostgresqlStoreTest, ADeskWhoseServerIsSilentListensAndReadsAtOnce) {
    load::TStoreProxy proxy("127.0.0.1", std::stoi(Keyword("port")));
    proxy.SetSilent(true);
    soak::TWorkstation station(VTSIM_PROGRAM, folder_ / "devices");
    fs::create_directories(station.Folder());
    station.AttachEncoder();
    station.PutPreparedCard();
    soak::TPortelloProcess desk(PORTELLO_PROGRAM, InstallFile("prepare-program-folder.sh"), folder_ / "program",
                                station, soak::FreePort());
    TSettingsIni ini(desk.Folder() / "Option.ini");
    ini.WriteText("DoorlockOption", "RecordStore", Through(proxy, 4));
    ini.WriteText("DoorlockOption", "StoreStatementTimeout", "2");
    desk.Start();
    bool held = false;
    for (int i = 0; i < 300 && !held; ++i) {
        held = proxy.HeldConnections() > 0;
        if (!held) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(held) << "the store's first connection reached the server";
    pms::TReply read = pms::SendRequest("127.0.0.1", desk.Port(), pms::ReadCardRequest(), 30s);
    EXPECT_TRUE(read.Answered);
    EXPECT_GT(proxy.HeldConnections(), 0u) << "the read was answered while that connection waited";

    pms::TIssueCardFields stay{"STAY-1", "00", "03", "08", "张三", "2026-12-15", "14:00:00", "2026-12-17", "12:00:00", false};
    EXPECT_NE(pms::SendRequest("127.0.0.1", desk.Port(), pms::IssueCardRequest(stay), 30s).Response.find(
                  "<ResultCode>200<"),
              std::string::npos);
    proxy.SetSilent(false);
    Rows count;
    for (int i = 0; i < 300; ++i) {
        count = Sql("select count(*) from T_IssueCardRecord where RegisterId='STAY-1'");
        if (count == Rows{{"1"}}) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(count, (Rows{{"1"}}));
    EXPECT_EQ(desk.Stop(), "exit 0");
}

// Two real Portellos, each with its own program folder, port and simulated
// encoder, on one database: the copy card at desk B starts when desk A's stay
// started; desk B without the server keeps answering, is killed with rows in its
// outbox, and writes them once after its restart.
TEST_F(PostgresqlStoreTest, TwoDesksShareOneStore) {
    // Built in place: the process keeps a reference to its workstation.
    soak::TWorkstation stationA(VTSIM_PROGRAM, folder_ / "A" / "devices"), stationB(VTSIM_PROGRAM, folder_ / "B" / "devices");
    for (auto* station : {&stationA, &stationB}) {
        fs::create_directories(station->Folder());
        station->AttachEncoder();
    }
    soak::TPortelloProcess deskA(PORTELLO_PROGRAM, InstallFile("prepare-program-folder.sh"), folder_ / "A" / "program", stationA,
                                 soak::FreePort());
    soak::TPortelloProcess deskB(PORTELLO_PROGRAM, InstallFile("prepare-program-folder.sh"), folder_ / "B" / "program", stationB,
                                 soak::FreePort());
    for (auto [desk, delay] : {std::pair{&deskA, "30"}, std::pair{&deskB, "0"}}) {
        TSettingsIni ini(desk->Folder() / "Option.ini");
        ini.WriteText("DoorlockOption", "RecordStore", Setting());
        ini.WriteText("DoorlockOption", "DelayMinutes", delay);
        desk->Start();
    }
    auto issue = [](soak::TPortelloProcess& desk, const soak::TWorkstation& station, const std::string& registerId,
                    bool copy) {
        station.PutPreparedCard();
        pms::TIssueCardFields stay{registerId, "00", "03", "08", "张三", "2026-12-15", "14:00:00", "2026-12-17",
                                   "12:00:00", copy};
        return pms::SendRequest("127.0.0.1", desk.Port(), pms::IssueCardRequest(stay), 30s).Response;
    };
    auto answered200 = [](const std::string& response) { return response.find("<ResultCode>200<") != std::string::npos; };

    ASSERT_TRUE(answered200(issue(deskA, stationA, "STAY-1", false)));
    ASSERT_TRUE(answered200(issue(deskB, stationB, "STAY-1", true)));
    Rows starts = Sql("select IsCopy, LastCheckInTime from T_IssueCardRecord order by OpratingTime, IsCopy");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1][1], starts[0][1]) << "the copy card at desk B starts when desk A's stay started";
    EXPECT_EQ(Sql("select LastCheckInTime from T_Room where RoomNo='000308'"), (Rows{{starts[0][1]}}));

    // Desk B loses the server: it answers all the same; killed, it keeps the row.
    ServerCommand("stop");
    EXPECT_TRUE(answered200(issue(deskB, stationB, "STAY-2", false)));
    deskB.Kill();
    EXPECT_GT(fs::file_size(deskB.Folder() / "Outbox.dat"), 0u);
    ServerCommand("start");
    deskB.Start();
    // The periodic retry writes it, with no request to bring it.
    Rows count;
    for (int i = 0; i < 150; ++i) {
        count = Sql("select count(*) from T_IssueCardRecord where RegisterId='STAY-2'");
        if (count == Rows{{"1"}}) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(count, (Rows{{"1"}}));
    EXPECT_TRUE(answered200(issue(deskA, stationA, "STAY-3", true)));
    EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord"), (Rows{{"4"}}));
    EXPECT_EQ(Sql("select T_Room.LastCheckInTime = T_IssueCardRecord.LastCheckInTime from T_Room, T_IssueCardRecord "
                  "where RegisterId='STAY-2'"),
              (Rows{{"t"}}))
        << "desk B's later stay is the room's";
    EXPECT_EQ(deskA.Stop(), "exit 0");
    EXPECT_EQ(deskB.Stop(), "exit 0");
    EXPECT_EQ(fs::file_size(deskB.Folder() / "Outbox.dat"), 0u);
}

// Two real Portellos on one database, each serving the JSON API over HTTPS: the
// answer desk A gave under an Idempotency-Key is the answer desk B gives to the
// same key and body — B's encoder is not touched — and B refuses the key with
// another body.
TEST_F(PostgresqlStoreTest, IdempotencyKeysHoldAcrossDesks) {
    soak::TWorkstation stationA(VTSIM_PROGRAM, folder_ / "A" / "devices"), stationB(VTSIM_PROGRAM, folder_ / "B" / "devices");
    for (auto* station : {&stationA, &stationB}) {
        fs::create_directories(station->Folder());
        station->AttachEncoder();
        station->PutPreparedCard();
    }
    soak::TPortelloProcess deskA(PORTELLO_PROGRAM, InstallFile("prepare-program-folder.sh"), folder_ / "A" / "program",
                                 stationA, soak::FreePort());
    soak::TPortelloProcess deskB(PORTELLO_PROGRAM, InstallFile("prepare-program-folder.sh"), folder_ / "B" / "program",
                                 stationB, soak::FreePort());
    MakeTestCertificate(folder_ / "desk.crt", folder_ / "desk.key");
    const std::string token =
        TApiTokenFile(deskA.Folder() / "ApiTokens.txt").Add("pms", TApiRole::Pms, "2026-12-15T09:00:00");
    fs::copy_file(deskA.Folder() / "ApiTokens.txt", deskB.Folder() / "ApiTokens.txt");
    std::map<const soak::TPortelloProcess*, int> httpPort;
    for (auto* desk : {&deskA, &deskB}) {
        TSettingsIni ini(desk->Folder() / "Option.ini");
        ini.WriteText("DoorlockOption", "RecordStore", Setting());
        httpPort[desk] = soak::FreePort();
        ini.WriteInteger("HttpApi", "Port", httpPort[desk]);
        ini.WriteText("HttpApi", "Certificate", (folder_ / "desk.crt").string());
        ini.WriteText("HttpApi", "PrivateKey", (folder_ / "desk.key").string());
        desk->Start();
    }
    const std::string stay = R"({"RegisterId":"STAY-9","BuildingCode":"00","FloorCode":"03","RoomNo":"08",)"
                             R"("CheckInTime":"2026-12-15T14:00:00","CheckOutTime":"2026-12-17T12:00:00"})";
    auto send = [&](const soak::TPortelloProcess& desk, const std::string& body) {
        THttpsClient client("https://127.0.0.1:" + std::to_string(httpPort[&desk]), folder_ / "desk.crt");
        return client.Send("POST", "/v1/keys", body,
                           {"Authorization: Bearer " + token, "Content-Type: application/json",
                            "Idempotency-Key: 3b0e9c52-one-stay"});
    };
    THttpAnswer first = send(deskA, stay);
    ASSERT_EQ(first.Status, 201) << first.Body;
    THttpAnswer atB = send(deskB, stay);
    EXPECT_EQ(atB.Status, 201) << atB.Body;
    EXPECT_EQ(atB.Header("idempotent-replayed"), "true");
    EXPECT_EQ(atB.Body, first.Body);
    EXPECT_EQ(send(deskB, stay.substr(0, stay.size() - 1) + R"(,"GuestName":"x"})").Status, 422);
    EXPECT_EQ(Sql("select RegisterId from T_IssueCardRecord"), (Rows{{"STAY-9"}}));
    EXPECT_EQ(Sql("select count(*) from T_IdempotencyKey"), (Rows{{"1"}}));
    EXPECT_EQ(deskA.Stop(), "exit 0");
    EXPECT_EQ(deskB.Stop(), "exit 0");
    // Desk B's log shows the requests, and no card cut.
    for (const auto& entry : fs::directory_iterator(deskB.Folder())) {
        if (entry.path().extension() != ".LOG") continue;
        for (const std::string& line : LoggedTexts(entry.path())) {
            EXPECT_FALSE(line.starts_with("发卡成功")) << line;
        }
    }
}

}  // namespace
}  // namespace portello::test
