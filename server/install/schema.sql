-- The record store of Portello (Client.db), created by the installation step:
--   sqlite3 Client.db < schema.sql
-- The program neither creates the file nor its tables.
-- Date-times are stored as local time, text "yyyy-mm-dd hh:mm:ss".

-- Per room key (building code, floor code and room number joined), the start
-- time of the last new guest card: copy cards for the same stay start there.
CREATE TABLE T_Room (
    RoomNo          TEXT NOT NULL PRIMARY KEY,
    LastCheckInTime DATETIME
);

-- One row per card issue attempt; CardNo is 0 when the issue failed.
CREATE TABLE T_IssueCardRecord (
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
CREATE INDEX T_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo);
