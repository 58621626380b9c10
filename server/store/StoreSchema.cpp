// The schema steps and their runner (StoreSchema.h).
#include "store/StoreSchema.h"

#include <soci/soci.h>

#include <stdexcept>
#include <variant>

#include "store/IssueRecord.h"
#include "values/Overloaded.h"

namespace portello {

namespace {

using TEngine = TStoreLocation::TEngine;

// Any number of our own: the advisory lock that lets one desk upgrade at a time.
constexpr long long kUpgradeLock = 0x506f7274656c6c6fLL;

// The highest version recorded; 0 for a database without T_SchemaVersion (made
// by the scripts of version 1 before versions were recorded, or empty).
int RecordedVersion(soci::session& sql) {
    int version = 0;
    soci::indicator present = soci::i_null;
    sql << "select max(Version) from T_SchemaVersion", soci::into(version, present);
    return present == soci::i_ok ? version : 0;
}

}  // namespace

const std::vector<TSchemaStep>& SchemaSteps() {
    static const std::vector<TSchemaStep> steps{
        {1,
         "the room, issue row and applied entry tables",
         {"CREATE TABLE IF NOT EXISTS T_Room (RoomNo TEXT NOT NULL PRIMARY KEY, LastCheckInTime DATETIME)",
          "CREATE TABLE IF NOT EXISTS T_IssueCardRecord (RegisterId TEXT, CardNo TEXT, RoomNo TEXT, "
          "CardType INTEGER, LastCheckInTime DATETIME, CheckInTime DATETIME, CheckOutTime DATETIME, "
          "IsCopy BOOLEAN, GuestName TEXT, OpratingTime DATETIME)",
          "CREATE INDEX IF NOT EXISTS T_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo)",
          "CREATE TABLE IF NOT EXISTS T_AppliedEntry (EntryKey TEXT NOT NULL PRIMARY KEY)"},
         {"CREATE TABLE IF NOT EXISTS T_Room (RoomNo TEXT NOT NULL PRIMARY KEY, LastCheckInTime TIMESTAMP(0))",
          "CREATE TABLE IF NOT EXISTS T_IssueCardRecord (RegisterId TEXT, CardNo TEXT, RoomNo TEXT, "
          "CardType INTEGER, LastCheckInTime TIMESTAMP(0), CheckInTime TIMESTAMP(0), CheckOutTime TIMESTAMP(0), "
          "IsCopy BOOLEAN, GuestName TEXT, OpratingTime TIMESTAMP(0))",
          "CREATE INDEX IF NOT EXISTS T_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo)",
          "CREATE TABLE IF NOT EXISTS T_AppliedEntry (EntryKey TEXT NOT NULL PRIMARY KEY)"}},
        // The answers of the HTTPS API's writing requests kept for their retries
        // (an Idempotency-Key); CreatedAt in seconds since 1970.
        {2,
         "the table of idempotency keys",
         {"CREATE TABLE IF NOT EXISTS T_IdempotencyKey (TokenName TEXT NOT NULL, IdempotencyKey TEXT NOT NULL, "
          "RequestHash TEXT NOT NULL, Status INTEGER NOT NULL, ContentType TEXT NOT NULL, Body TEXT NOT NULL, "
          "CreatedAt BIGINT NOT NULL, PRIMARY KEY (TokenName, IdempotencyKey))",
          "CREATE INDEX IF NOT EXISTS T_IdempotencyKey_CreatedAt ON T_IdempotencyKey(CreatedAt)"},
         {"CREATE TABLE IF NOT EXISTS T_IdempotencyKey (TokenName TEXT NOT NULL, IdempotencyKey TEXT NOT NULL, "
          "RequestHash TEXT NOT NULL, Status INTEGER NOT NULL, ContentType TEXT NOT NULL, Body TEXT NOT NULL, "
          "CreatedAt BIGINT NOT NULL, PRIMARY KEY (TokenName, IdempotencyKey))",
          "CREATE INDEX IF NOT EXISTS T_IdempotencyKey_CreatedAt ON T_IdempotencyKey(CreatedAt)"}},
    };
    return steps;
}

TSchemaStep AddIssueColumn(int version, std::string_view column) {
    const TIssueField* field = IssueFieldOfColumn(column);
    if (!field) throw std::logic_error("the issue row has no field " + std::string(column));
    auto [sqlite, postgresql] = std::visit(
        TOverloaded{
            [](std::string TIssueRecord::*) { return std::pair{"TEXT", "TEXT"}; },
            [](int32_t TIssueRecord::*) { return std::pair{"INTEGER", "INTEGER"}; },
            [](bool TIssueRecord::*) { return std::pair{"BOOLEAN", "BOOLEAN"}; },
            [](TDateTime TIssueRecord::*) { return std::pair{"DATETIME", "TIMESTAMP(0)"}; },
        },
        field->Member);
    const std::string add = "ALTER TABLE T_IssueCardRecord ADD COLUMN " + std::string(column) + " ";
    return {version, "the issue row's column " + std::string(column), {add + sqlite}, {add + postgresql}};
}

TSchemaUpgrade UpgradeSchema(soci::session& sql, TEngine engine, const std::vector<TSchemaStep>& steps) {
    if (steps.empty()) return {};
    const int last = steps.back().Version;
    // The usual case, read only: the database is at the last version (or later).
    try {
        int recorded = RecordedVersion(sql);
        if (recorded >= last) return {recorded, recorded};
    } catch (const soci::soci_error&) {
        // No T_SchemaVersion yet: made before versions were recorded, or empty.
    }
    const bool sqlite = engine == TEngine::Sqlite;
    // SQLite: take the write lock at once, so that two programs never both read
    // the old version and then both upgrade. PostgreSQL: a lock of our own, held
    // to the end of the transaction.
    sql << (sqlite ? "begin immediate" : "begin");
    try {
        if (!sqlite) sql << "select pg_advisory_xact_lock(:Lock)", soci::use(kUpgradeLock, "Lock");
        sql << "CREATE TABLE IF NOT EXISTS T_SchemaVersion (Version INTEGER NOT NULL)";
        TSchemaUpgrade upgrade;
        upgrade.From = RecordedVersion(sql);
        upgrade.To = std::max(upgrade.From, last);
        for (const TSchemaStep& step : steps)
            if (step.Version > upgrade.From)
                for (const std::string& statement : sqlite ? step.Sqlite : step.Postgresql) sql << statement;
        if (upgrade.To != upgrade.From) {
            sql << "delete from T_SchemaVersion";
            sql << "insert into T_SchemaVersion(Version) values(:Version)", soci::use(upgrade.To, "Version");
        }
        sql << "commit";
        return upgrade;
    } catch (...) {
        try {
            sql << "rollback";
        } catch (...) {
            // The connection is gone; so is the transaction.
        }
        throw;
    }
}

}  // namespace portello
