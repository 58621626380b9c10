PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE T_Room (
    RoomNo          TEXT NOT NULL PRIMARY KEY,
    LastCheckInTime DATETIME
);
INSERT INTO T_Room VALUES('0000101','2026-12-15 20:08:39');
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
INSERT INTO T_IssueCardRecord VALUES('PMS-CLI','167154693','0000101',1,'2026-12-15 20:08:39','2026-12-15 14:00:00','2026-12-17 12:00:00',0,'王''小明','2026-12-15 20:08:39');
INSERT INTO T_IssueCardRecord VALUES('PMS-CLI','167154693','0000101',1,'2026-12-15 20:08:39','2026-12-15 14:00:00','2026-12-17 12:00:00',1,'王''小明','2026-12-15 20:08:39');
CREATE TABLE T_AppliedEntry (
    EntryKey        TEXT NOT NULL PRIMARY KEY
);
INSERT INTO T_AppliedEntry VALUES('c5ee8ea2d2c5e07ba67901efa695be87');
INSERT INTO T_AppliedEntry VALUES('fbb7fe964e36b01991cb79e9ae12e0ab');
CREATE INDEX T_IssueCardRecord_RoomNo ON T_IssueCardRecord(RoomNo);
COMMIT;
