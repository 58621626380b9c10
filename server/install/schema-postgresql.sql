-- The record store of Portello on a PostgreSQL server, shared by every desk of
-- the hotel. Portello makes and upgrades its tables itself when it connects, in
-- a database owned by (or open to CREATE for) the role it connects as; this
-- script is for a database administrator who prefers to make them:
--   psql -d portello -f schema-postgresql.sql
-- These are the tables of schema version 1, and stay so: every later change is a
-- step of the program (server/store/StoreSchema.cpp), recorded in
-- T_SchemaVersion. Running the script again changes nothing.
-- Date-times are local time without zone, to the second.

-- Per room key (building code, floor code and room number joined), the start
-- time of the last new guest card: copy cards for the same stay start there.
CREATE TABLE IF NOT EXISTS T_Room (
    RoomNo          TEXT NOT NULL PRIMARY KEY,
    LastCheckInTime TIMESTAMP(0)
);

-- One row per card issue attempt; CardNo is 0 when the issue failed.
CREATE TABLE IF NOT EXISTS T_IssueCardRecord (
    RegisterId      TEXT,
    CardNo          TEXT,
    RoomNo          TEXT,
    CardType        INTEGER,
    LastCheckInTime TIMESTAMP(0),
    CheckInTime     TIMESTAMP(0),
    CheckOutTime    TIMESTAMP(0),
    IsCopy          BOOLEAN,
    GuestName       TEXT,
    OpratingTime    TIMESTAMP(0)
);
CREATE INDEX IF NOT EXISTS T_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo);

-- The key of every request's writes, committed with them: a write that waited in
-- a desk's outbox and is offered again after a crash is recognised here and not
-- written twice.
CREATE TABLE IF NOT EXISTS T_AppliedEntry (
    EntryKey        TEXT NOT NULL PRIMARY KEY
);
