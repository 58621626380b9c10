-- The record store of Portello (Client.db) as the installation makes it:
--   sqlite3 Client.db < schema.sql
-- These are the tables of schema version 1, and stay so: every later change is a
-- step of the program (server/store/StoreSchema.cpp), which brings the tables
-- to its version whenever it connects (and records it in T_SchemaVersion).
-- Running the script again on an existing store changes nothing.
-- Date-times are stored as local time, text "yyyy-mm-dd hh:mm:ss".

-- Write-ahead log: a commit appends to Client.db-wal and syncs once. The mode is
-- kept in the file.
PRAGMA journal_mode=WAL;

-- Per room key (building code, floor code and room number joined), the start
-- time of the last new guest card: copy cards for the same stay start there.
CREATE TABLE IF NOT EXISTS T_Room (
    RoomNo          TEXT NOT NULL PRIMARY KEY,
    LastCheckInTime DATETIME
);

-- One row per card issue attempt; CardNo is 0 when the issue failed.
CREATE TABLE IF NOT EXISTS T_IssueCardRecord (
    RegisterId      TEXT,
    CardNo          TEXT,
    RoomNo          TEXT,
    CardType        INTEGER,
    LastCheckInTime DATETIME,
    CheckInTime     DATETIME,
    CheckOutTime    DATETIME,
    IsCopy          BOOLEAN,
    GuestName       TEXT,
    OpratingTime    DATETIME
);
CREATE INDEX IF NOT EXISTS T_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo);

-- The key of every request's writes, committed with them: a write that waited in
-- the program's outbox and is offered again after a crash is recognised here and
-- not written twice.
CREATE TABLE IF NOT EXISTS T_AppliedEntry (
    EntryKey        TEXT NOT NULL PRIMARY KEY
);
