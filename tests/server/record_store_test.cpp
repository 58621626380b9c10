// TDoorlockRecordManager on an SQLite file made from the shipped schema: the rows
// it writes, the log lines, and a database that is missing or broken.
#include <gtest/gtest.h>

#include <soci/soci.h>

#include "store/DoorlockRecordManagerUnit.h"
#include "store/StoreSchema.h"
#include "settings/LogFileUnit.h"
#include "ServerTestSupport.h"

namespace portello::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

long Count(const std::vector<std::string>& texts, const std::string& text) {
    return std::count(texts.begin(), texts.end(), text);
}

class RecordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDatabase(database_);
        store_.SetDatabaseFileName(database_);
    }
    std::vector<std::string> Logged() { return LoggedTexts(log_.FileName); }
    std::vector<std::vector<std::string>> Rooms() {
        return Sql(database_, "select RoomNo, LastCheckInTime from T_Room order by RoomNo");
    }

    TempFolder folder_;
    fs::path database_ = folder_ / "Client.db";
    TLogFile log_{folder_ / "test.LOG"};
    TDoorlockRecordManager store_{log_};
};

TEST_F(RecordStoreTest, NewRoomIsAddedThenUpdated) {
    ASSERT_TRUE(store_.Open());
    EXPECT_EQ(store_.GetLastCheckInTime("000308"), std::nullopt);
    store_.SetLastCheckInTime("000308", At(2008, 3, 15, 13, 30));
    EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{{"000308", "2008-03-15 13:30:00"}}));
    EXPECT_EQ(Logged(), std::vector<std::string>{"新建房间000308"});

    store_.SetLastCheckInTime("000308", At(2008, 3, 20, 8, 0, 5));
    EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{{"000308", "2008-03-20 08:00:05"}}));
    EXPECT_EQ(store_.GetLastCheckInTime("000308"), At(2008, 3, 20, 8, 0, 5));
    EXPECT_EQ(Logged().size(), 1u) << "no second 新建房间 for a known room";
}

TEST_F(RecordStoreTest, RoomKeysAreParametersNotSql) {
    const std::string keys[] = {"0'3", "x' or '1'='1", "'; drop table T_Room; --", "楼A'"};
    for (const std::string& key : keys) store_.AddRoom(key, At(2008, 3, 15, 12, 0));
    store_.AddRoom("other", At(2001, 1, 1, 0, 0));
    for (const std::string& key : keys) EXPECT_EQ(store_.GetLastCheckInTime(key), At(2008, 3, 15, 12, 0)) << key;
    EXPECT_EQ(store_.GetLastCheckInTime("x"), std::nullopt);
    EXPECT_EQ(Rooms().size(), 5u);
}

TEST_F(RecordStoreTest, RoomWithoutTimeCountsAsNoTime) {
    Sql(database_, "insert into T_Room(RoomNo) values('000308')");
    EXPECT_EQ(store_.GetLastCheckInTime("000308"), std::nullopt);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RecordStoreTest, IssueRecordHoldsEveryColumn) {
    const TIssueRecord rows[] = {
        {"REG-1", "78571413", "000308", 1, At(2008, 3, 15, 13, 30), At(2008, 3, 15, 13, 30), At(2008, 3, 17, 12, 15),
         true, "王'小明", At(2008, 3, 15, 14, 2, 7)},
        {"", "0", "000309", 1, At(2008, 3, 15, 13, 30), At(2008, 3, 15, 13, 30), At(2008, 3, 17, 12, 15), false, "",
         At(2008, 3, 15, 14, 3, 0)},
    };
    store_.AddIssueRecord(rows[0].RegisterId, rows[0].CardNo, rows[0].RoomNo, rows[0].CardType, rows[0].LastCheckInTime,
                          rows[0].CheckInTime, rows[0].CheckOutTime, rows[0].IsCopy, rows[0].GuestName,
                          rows[0].OpratingTime);
    store_.AddIssueRecord(rows[1]);
    EXPECT_EQ(IssueRecordsOf(Sql(database_, SelectIssueRows())), (std::vector<TIssueRecord>{rows[0], rows[1]}));
    // The stored forms: integers for the card type and the yes/no, date-times as text.
    EXPECT_EQ(Sql(database_, "select typeof(CardType), IsCopy, typeof(IsCopy), LastCheckInTime, OpratingTime "
                             "from T_IssueCardRecord order by rowid"),
              (Rows{{"integer", "1", "integer", "2008-03-15 13:30:00", "2008-03-15 14:02:07"},
                    {"integer", "0", "integer", "2008-03-15 13:30:00", "2008-03-15 14:03:00"}}));
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(Sql(database_, "select group_concat(name, ', ') from pragma_table_info('T_IssueCardRecord')"),
              Rows{{IssueColumnList()}})
        << "the schema has the table's columns";
}

// The insert names the columns as the store has always named them, in the
// issue row's table's order.
TEST(IssueRecordTest, TheInsertStatementAndTheOutboxPositionsFollowTheTable) {
    EXPECT_EQ("insert into T_IssueCardRecord(" + IssueColumnList() + ")",
              "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
              "CheckOutTime, IsCopy, GuestName, OpratingTime)");
    EXPECT_EQ(IssueFieldOfColumn("GuestName")->RequestPosition, 5);
    EXPECT_EQ(IssueFieldOfColumn("Nationality"), nullptr);
    // Every field's text form reads back as the same value.
    TIssueRecord record{"R", "-12", "0'1", -7, At(1, 1, 1, 0, 0), At(2008, 3, 15, 13, 30), At(9999, 12, 31, 23, 59, 59),
                        true, "王 小明\n", At(2008, 2, 29, 0, 0)};
    TIssueRecord back;
    for (const TIssueField& field : IssueFields) {
        std::optional<std::string> text = IssueFieldText(record, field);
        ASSERT_TRUE(text) << field.Column;
        EXPECT_TRUE(SetIssueFieldText(back, field, *text)) << field.Column;
    }
    EXPECT_EQ(back, record);
    EXPECT_FALSE(SetIssueFieldText(back, *IssueFieldOfColumn("CardType"), "1x"));
    EXPECT_FALSE(SetIssueFieldText(back, *IssueFieldOfColumn("IsCopy"), "yes"));
    EXPECT_FALSE(SetIssueFieldText(back, *IssueFieldOfColumn("CheckInTime"), "2008-02-30 00:00:00"));
    EXPECT_EQ(back, record) << "a text that does not read changes nothing";
}

TEST_F(RecordStoreTest, MissingDatabaseLogsOneLinePerOperationAndIsNotCreated) {
    fs::remove(database_);
    EXPECT_FALSE(store_.Open());
    EXPECT_EQ(store_.GetLastCheckInTime("000308"), std::nullopt);
    store_.AddRoom("000308", At(2008, 3, 15, 13, 30));
    store_.SetLastCheckInTime("000308", At(2008, 3, 15, 13, 30));
    store_.AddIssueRecord("R", "0", "000308", 1, At(2008, 3, 15, 13, 30), At(2008, 3, 15, 13, 30),
                          At(2008, 3, 17, 12, 15), false, "", At(2008, 3, 15, 14, 0));
    EXPECT_FALSE(fs::exists(database_));
    std::vector<std::string> lines = Logged();
    ASSERT_EQ(lines.size(), 5u);  // open + four operations, no 新建房间
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find("新建房间"), std::string::npos);
    }
    EXPECT_EQ(FileLines(log_.FileName).size(), 5u) << "each error stays on one line";
}

TEST_F(RecordStoreTest, DatabaseThatAppearsLaterIsUsedFromTheNextOperation) {
    fs::remove(database_);
    EXPECT_FALSE(store_.Open());
    CreateDatabase(database_);
    store_.AddRoom("000308", At(2008, 3, 15, 13, 30));
    EXPECT_TRUE(store_.IsOpen());
    EXPECT_EQ(Rooms().size(), 1u);
    EXPECT_EQ(Logged().back(), "新建房间000308");
}

TEST_F(RecordStoreTest, FailedStatementsAreLoggedAndSwallowed) {
    Sql(database_, "drop table T_Room");
    store_.SetLastCheckInTime("000308", At(2008, 3, 15, 13, 30));  // the update fails: no AddRoom after it
    EXPECT_EQ(store_.GetLastCheckInTime("000308"), std::nullopt);
    store_.AddRoom("000308", At(2008, 3, 15, 13, 30));
    std::vector<std::string> lines = Logged();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) EXPECT_NE(line.find("T_Room"), std::string::npos) << line;

    // A key violation is an error of the insert: logged, and no 新建房间.
    CreateDatabase(folder_ / "other.db");
    TDoorlockRecordManager other(log_);
    other.SetDatabaseFileName(folder_ / "other.db");
    other.AddRoom("000308", At(2008, 3, 15, 13, 30));
    other.AddRoom("000308", At(2008, 3, 16, 13, 30));
    lines = Logged();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "新建房间000308");
    EXPECT_NE(lines[4].find("UNIQUE"), std::string::npos) << lines[4];
}

// Every date-time reaches the database as "yyyy-mm-dd hh:nn:ss" with four year
// digits; one without such a text refuses the whole record before the database.
TEST_F(RecordStoreTest, DateTimesHaveOneFormAndUnrepresentableOnesAreRefused) {
    store_.SetOutboxFile(folder_ / "Outbox.dat");
    struct Case {
        TDateTime time;
        const char* stored;  // nullptr: refused
    };
    const Case cases[] = {
        {At(2008, 3, 15, 13, 30), "2008-03-15 13:30:00"},
        {At(999, 1, 2, 3, 4, 5), "0999-01-02 03:04:05"},
        {At(1, 1, 1, 0, 0), "0001-01-01 00:00:00"},
        {At(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
        {AddMinutes(At(1, 1, 1, 0, 0), -1), nullptr},
        {AddMinutes(At(9999, 12, 31, 23, 59), 1), nullptr},
        {AddMinutes(At(2008, 3, 15, 13, 30), -2'000'000'000), nullptr},  // a huge DelayMinutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatDateTime(c.time));
        Sql(database_, "delete from T_IssueCardRecord");
        std::size_t logged = Logged().size();
        store_.AddIssueRecord("R", "1", "000308", 1, c.time, At(2008, 3, 15, 13, 30), At(2008, 3, 17, 12, 15), false,
                              "", At(2008, 3, 15, 14, 0));
        Rows rows = Sql(database_, "select LastCheckInTime from T_IssueCardRecord");
        if (c.stored) {
            EXPECT_EQ(rows, Rows{{c.stored}});
            EXPECT_EQ(Logged().size(), logged);
        } else {
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(Logged().size(), logged + 1) << "the refusal is logged";
            EXPECT_EQ(store_.PendingWrites(), 0u) << "what can never be written is not kept";
        }
    }
}

// A write that fails waits in the outbox; a copy card meanwhile reads the
// room's time from there; once the database is back the writes go in, in
// order, and a program that died before trimming the outbox writes none twice.
TEST_F(RecordStoreTest, FailedWritesWaitInTheOutboxAndAreWrittenOnceInOrder) {
    const fs::path outbox = folder_ / "Outbox.dat";
    store_.SetOutboxFile(outbox);
    fs::rename(database_, folder_ / "away.db");
    TIssueRecord first{"REG-1", "11", "000308", 1, At(2008, 3, 15, 13, 30), At(2008, 3, 15, 13, 30),
                       At(2008, 3, 17, 12, 0), false, "甲", At(2008, 3, 15, 14, 0)};
    TIssueRecord copy = first;
    copy.CardNo = "12", copy.IsCopy = true, copy.OpratingTime = At(2008, 3, 15, 14, 5);
    EXPECT_FALSE(store_.Write({TRoomChange{TRoomChange::TKind::Set, "000308", At(2008, 3, 15, 13, 30)}, first}));
    EXPECT_EQ(store_.GetLastCheckInTime("000308"), At(2008, 3, 15, 13, 30));
    EXPECT_FALSE(store_.Write({std::nullopt, copy}));
    EXPECT_EQ(store_.PendingWrites(), 2u);
    const std::string kept = ReadFile(outbox);

    fs::rename(folder_ / "away.db", database_);
    store_.RetryOutbox();
    EXPECT_EQ(store_.PendingWrites(), 0u);
    const Rows rooms{{"000308", "2008-03-15 13:30:00"}};
    const Rows issues{{"REG-1", "11", "0"}, {"REG-1", "12", "1"}};
    auto issueRows = [&] { return Sql(database_, "select RegisterId, CardNo, IsCopy from T_IssueCardRecord order by rowid"); };
    EXPECT_EQ(Rooms(), rooms);
    EXPECT_EQ(issueRows(), issues);
    EXPECT_EQ(Count(Logged(), "新建房间000308"), 1);

    // The program died after the commits and before the outbox was trimmed.
    WriteFile(outbox, kept);
    TDoorlockRecordManager restarted(log_);
    restarted.SetDatabaseFileName(database_);
    restarted.SetOutboxFile(outbox);
    EXPECT_EQ(restarted.PendingWrites(), 2u);
    restarted.AddIssueRecord("REG-2", "13", "000309", 1, At(2008, 3, 15, 13, 30), At(2008, 3, 15, 13, 30),
                             At(2008, 3, 17, 12, 0), false, "", At(2008, 3, 15, 15, 0));
    EXPECT_EQ(restarted.PendingWrites(), 3u) << "behind the writes that wait";
    restarted.RetryOutbox();
    EXPECT_EQ(restarted.PendingWrites(), 0u);
    EXPECT_EQ(Rooms(), rooms);
    EXPECT_EQ(issueRows(), (Rows{issues[0], issues[1], {"REG-2", "13", "0"}}));
    EXPECT_EQ(fs::file_size(outbox), 0u);

    // A room change that waited does not undo a later stay stored meanwhile (by
    // another desk); its issue row is written all the same.
    fs::rename(database_, folder_ / "away.db");
    restarted.Write({TRoomChange{TRoomChange::TKind::Set, "000308", At(2008, 3, 16, 9, 0)}, first});
    fs::rename(folder_ / "away.db", database_);
    Sql(database_, "update T_Room set LastCheckInTime='2008-03-16 10:00:00'");
    restarted.RetryOutbox();
    EXPECT_EQ(Rooms(), (Rows{{"000308", "2008-03-16 10:00:00"}}));
    EXPECT_EQ(issueRows().size(), 4u);
}

// The columns of every table, as SQLite lists them.
Rows Columns(const fs::path& database) {
    return Sql(database, "select m.name, p.name, p.type from sqlite_master m join pragma_table_info(m.name) p "
                         "where m.type = 'table' order by m.name, p.cid");
}

// A Client.db of every earlier kind is brought to the current version at the
// first connection, keeps its rows and takes the program's writes: one made by
// the program before versions were recorded (with its rows), one made by the
// installation's script, and an empty file.
TEST_F(RecordStoreTest, EveryEarlierDatabaseIsBroughtToTheCurrentVersion) {
    const fs::path current = folder_ / "current.db";
    Sql(current, "select 1");  // an empty database file
    {
        TDoorlockRecordManager store(log_);
        store.SetDatabaseFileName(current);
        ASSERT_TRUE(store.Open());
    }
    const Rows currentColumns = Columns(current);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::size_t rows;
    };
    const Case cases[] = {
        {"made by the earlier program",
         [](const fs::path& db) { Sql(db, ReadFile(fs::path(PORTELLO_TEST_DATA) / "client-db-v1.sql")); }, 2},
        {"made by the installation's script", [](const fs::path& db) { Sql(db, ReadFile(InstallFile("schema.sql"))); },
         0},
        {"empty", [](const fs::path& db) { Sql(db, "select 1"); }, 0},
    };
    const int version = SchemaSteps().back().Version;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path database = folder_ / (std::string(c.name) + ".db");
        c.make(database);
        std::size_t logged = Logged().size();
        TDoorlockRecordManager store(log_);
        store.SetDatabaseFileName(database);
        ASSERT_TRUE(store.Open());
        EXPECT_EQ(Logged().at(logged), "record store tables upgraded from version 0 to " + std::to_string(version));
        EXPECT_EQ(Sql(database, "select Version from T_SchemaVersion"), Rows{{std::to_string(version)}});
        EXPECT_EQ(Columns(database), currentColumns);
        EXPECT_EQ(Sql(database, "select count(*) from T_IssueCardRecord"), Rows{{std::to_string(c.rows)}});
        store.AddIssueRecord(TIssueRecord{"R", "1", "000308", 1, At(2008, 3, 15, 13, 30), At(2008, 3, 15, 13, 30),
                                          At(2008, 3, 17, 12, 15), false, "", At(2008, 3, 15, 14, 0)});
        EXPECT_EQ(Sql(database, "select count(*) from T_IssueCardRecord"), Rows{{std::to_string(c.rows + 1)}});
        logged = Logged().size();
        TDoorlockRecordManager again(log_);
        again.SetDatabaseFileName(database);
        ASSERT_TRUE(again.Open());
        EXPECT_EQ(Logged().size(), logged) << "at the current version, nothing to do or say";
    }
    EXPECT_EQ(IssueRecordsOf(Sql(folder_ / "made by the earlier program.db", SelectIssueRows())).at(1),
              (TIssueRecord{"PMS-CLI", "167154693", "0000101", 1, At(2026, 12, 15, 20, 8, 39), At(2026, 12, 15, 14, 0),
                            At(2026, 12, 17, 12, 0), true, "王'小明", At(2026, 12, 15, 20, 8, 39)}));
}

// A new column is one step: a database with rows takes it, and a program of an
// earlier version goes on with a database a later one has upgraded.
TEST_F(RecordStoreTest, AStepAddsAColumnToATableWithRows) {
    Sql(database_, "drop table T_SchemaVersion");
    Sql(database_, "insert into T_IssueCardRecord(RegisterId) values('kept')");
    std::vector<TSchemaStep> steps = SchemaSteps();
    const int next = steps.back().Version + 1;
    steps.push_back({next, "a column", {"ALTER TABLE T_IssueCardRecord ADD COLUMN Nationality TEXT"},
                     {"ALTER TABLE T_IssueCardRecord ADD COLUMN Nationality TEXT"}});
    {
        soci::session sql("sqlite3", "db=\"" + database_.string() + "\"");
        TSchemaUpgrade upgrade = UpgradeSchema(sql, TStoreLocation::TEngine::Sqlite, steps);
        EXPECT_EQ(upgrade.From, 0);
        EXPECT_EQ(upgrade.To, next);
        upgrade = UpgradeSchema(sql, TStoreLocation::TEngine::Sqlite, steps);
        EXPECT_EQ(upgrade.From, next);
        EXPECT_EQ(upgrade.To, next);
    }
    EXPECT_EQ(Sql(database_, "select RegisterId, Nationality from T_IssueCardRecord"), (Rows{{"kept", "NULL"}}));
    // This program knows one version less: it says so once and writes on.
    ASSERT_TRUE(store_.Open());
    store_.AddIssueRecord(TIssueRecord{"R", "1", "000308", 1, At(2008, 3, 15, 13, 30), At(2008, 3, 15, 13, 30),
                                       At(2008, 3, 17, 12, 15), false, "", At(2008, 3, 15, 14, 0)});
    EXPECT_EQ(Sql(database_, "select count(*) from T_IssueCardRecord"), Rows{{"2"}});
    std::vector<std::string> logged = Logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("newer than this program's"), std::string::npos) << logged[0];

    // An issue row field's column, of its member's type.
    struct Case {
        const char* column;
        const char* sqlite;
        const char* postgresql;
    };
    for (const Case& c : {Case{"GuestName", "TEXT", "TEXT"}, Case{"CardType", "INTEGER", "INTEGER"},
                          Case{"IsCopy", "BOOLEAN", "BOOLEAN"}, Case{"CheckInTime", "DATETIME", "TIMESTAMP(0)"}}) {
        TSchemaStep step = AddIssueColumn(7, c.column);
        EXPECT_EQ(step.Version, 7);
        EXPECT_EQ(step.Sqlite, std::vector<std::string>{"ALTER TABLE T_IssueCardRecord ADD COLUMN " + std::string(c.column) +
                                                        " " + c.sqlite});
        EXPECT_EQ(step.Postgresql, std::vector<std::string>{"ALTER TABLE T_IssueCardRecord ADD COLUMN " +
                                                            std::string(c.column) + " " + c.postgresql});
    }
    EXPECT_THROW(AddIssueColumn(7, "NoSuchField"), std::logic_error);
}

TEST_F(RecordStoreTest, PathsWithBlanksAndReservedCharacters) {
    fs::path odd = folder_ / "Hotel data #1 ?%" / "Client.db";
    fs::create_directories(odd.parent_path());
    CreateDatabase(odd);
    TDoorlockRecordManager store(log_);
    store.SetDatabaseFileName(odd);
    ASSERT_TRUE(store.Open());
    store.AddRoom("101", At(2008, 3, 15, 13, 30));
    EXPECT_EQ(Sql(odd, "select RoomNo from T_Room"), std::vector<std::vector<std::string>>{{"101"}});
}

}  // namespace
}  // namespace portello::test
