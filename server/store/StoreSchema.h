// The record store's tables, version by version. Version 1 is the tables that
// the installation's scripts make (schema.sql, schema-postgresql.sql; frozen at
// that version); every later change is one step below, for both engines. The
// database records its version in T_SchemaVersion; the store brings it to the
// last version each time it opens a connection, so an upgraded program
// migrates a Client.db or a PostgreSQL database of any earlier version, and an
// empty database gets every table.
//
// A new table or column is one step appended to SchemaSteps() (a column of the
// issue row with AddIssueColumn), and a test that migrates to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/StoreLocation.h"

namespace soci {
class session;
}

namespace portello {

struct TSchemaStep {
    int Version;       // 1, 2, 3 ... in order
    std::string What;  // for the log: "the table of idempotency keys"
    std::vector<std::string> Sqlite, Postgresql;  // the statements, run in one transaction
};

// Every step of this program, in order.
const std::vector<TSchemaStep>& SchemaSteps();

// The step that adds an issue row field's column (IssueRecord.h), of the type
// its member has.
TSchemaStep AddIssueColumn(int version, std::string_view column);

struct TSchemaUpgrade {
    int From = 0, To = 0;  // To < From: the database is newer than this program
};

// Brings the database to the last step's version, in one transaction, one
// program at a time (another desk upgrading the same database is waited for).
// A database at that version is only read. Throws what the database layer
// throws; a failed upgrade changes nothing.
TSchemaUpgrade UpgradeSchema(soci::session& sql, TStoreLocation::TEngine engine,
                             const std::vector<TSchemaStep>& steps = SchemaSteps());

}  // namespace portello
