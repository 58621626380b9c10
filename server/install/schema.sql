-- The record store of Portello (Client.db), created by the installation step:
--   sqlite3 Client.db < schema.sql
-- The program neither creates the file nor its tables. Running the script again
-- on an existing store adds what an older installation lacks and keeps the rows.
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
