-- The record store of Portello on a PostgreSQL server, shared by every desk of
-- the hotel. Created once by the database administrator, in a database owned by
-- (or writable for) the role Portello connects as:
--   psql -d portello -f schema-postgresql.sql
-- The program never creates tables. Running the script again adds what an older
-- installation lacks and keeps the rows.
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

-- The answers to the HTTPS API's writing requests that came with an
-- Idempotency-Key, kept for their retries (IdempotencyHours in Option.ini);
-- CreatedAt in seconds since 1970. Portello adds this table to a store made
-- before it existed.
CREATE TABLE IF NOT EXISTS T_IdempotencyKey (
    TokenName       TEXT NOT NULL,
    IdempotencyKey  TEXT NOT NULL,
    RequestHash     TEXT NOT NULL,
    Status          INTEGER NOT NULL,
    ContentType     TEXT NOT NULL,
    Body            TEXT NOT NULL,
    CreatedAt       BIGINT NOT NULL,
    PRIMARY KEY (TokenName, IdempotencyKey)
);
CREATE INDEX IF NOT EXISTS T_IdempotencyKey_CreatedAt ON T_IdempotencyKey(CreatedAt);
