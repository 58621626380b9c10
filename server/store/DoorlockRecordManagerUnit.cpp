#include "store/DoorlockRecordManagerUnit.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <sys/stat.h>

#include <exception>
#include <variant>

#include "values/Conversions.h"
#include "values/Overloaded.h"
#include "settings/LogFileUnit.h"

namespace portello {

namespace {

// An SQLite URI names the file with reserved characters percent-encoded.
std::string UriPath(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The file a path names now, as device and inode; nullopt when there is none.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

// SQLite makes the write-ahead log and its index with the permissions the
// database file has at that moment, and keeps them: after the file was
// write-protected for a while they would refuse every write even once it is
// writable again. They follow the database file's permissions here.
void MatchSideFilePermissions(const std::filesystem::path& database) {
    struct stat main {};
    if (::stat(database.c_str(), &main) != 0) return;
    for (const char* suffix : {"-wal", "-shm"}) {
        std::string side = database.string() + suffix;
        struct stat info {};
        if (::stat(side.c_str(), &info) == 0 && (info.st_mode & 07777) != (main.st_mode & 07777))
            ::chmod(side.c_str(), main.st_mode & 07777);  // not ours to change: SQLite reports what follows
    }
}

std::string Text(TDateTime value) { return *StoreDateTimeText(value); }  // checked by Representable

// The room's stored time; nullopt when no row, no time or an unreadable one.
std::optional<TDateTime> StoredTime(soci::session& sql, const std::string& roomKey, bool* rowFound = nullptr) {
    std::string value;
    soci::indicator present = soci::i_null;
    soci::statement query = (sql.prepare << "select LastCheckInTime from T_Room where RoomNo=:RoomNo",
                             soci::into(value, present), soci::use(roomKey, "RoomNo"));
    // execute(true) fetches the first row only.
    bool found = query.execute(true);
    if (rowFound) *rowFound = found;
    if (!found || present != soci::i_ok) return std::nullopt;
    return ParseStoreDateTime(value);
}

long long UpdateRoom(soci::session& sql, const TRoomChange& room) {
    std::string time = Text(room.LastCheckInTime);
    soci::statement query =
        (sql.prepare << "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
         soci::use(time, "LastCheckInTime"), soci::use(room.RoomNo, "RoomNo"));
    query.execute(true);
    return query.get_affected_rows();
}

void InsertRoom(soci::session& sql, const TRoomChange& room) {
    std::string time = Text(room.LastCheckInTime);
    sql << "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)",
        soci::use(room.RoomNo, "RoomNo"), soci::use(time, "LastCheckInTime");
}

// Update, else insert. Another desk may add the same room between the two: the
// insert then meets its row (a key violation) and the update is made after all,
// so the room keeps one row, with the time written last.
bool SetRoom(soci::session& sql, const TRoomChange& room) {
    if (UpdateRoom(sql, room) != 0) return false;
    sql << "savepoint room_row";
    try {
        InsertRoom(sql, room);
        sql << "release savepoint room_row";
        return true;
    } catch (const soci::soci_error&) {
        sql << "rollback to savepoint room_row";
        if (UpdateRoom(sql, room) == 0) throw;
        sql << "release savepoint room_row";
        return false;
    }
}

// The statement names every column of the issue row's table (IssueRecord.h).
const std::string& InsertIssueStatement() {
    static const std::string statement = "insert into T_IssueCardRecord(" + IssueColumnList() + ")" +
                                         " Values(:" + IssueColumnList(", :") + ")";
    return statement;
}

void InsertIssueRecord(soci::session& sql, const TIssueRecord& r) {
    soci::values values;
    for (const TIssueField& field : IssueFields) {
        std::string name(field.Column);
        std::visit(TOverloaded{
                       [&](std::string TIssueRecord::*m) { values.set(name, r.*m); },
                       [&](int32_t TIssueRecord::*m) { values.set(name, static_cast<int>(r.*m)); },
                       // yes/no as the integers 1 and 0 (PostgreSQL's boolean reads them)
                       [&](bool TIssueRecord::*m) { values.set(name, r.*m ? 1 : 0); },
                       [&](TDateTime TIssueRecord::*m) { values.set(name, Text(r.*m)); },
                   },
                   field.Member);
    }
    sql << InsertIssueStatement(), soci::use(values);
}

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(TLogFile& log) : Connection(std::make_unique<soci::session>()), log_(log) {}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

bool TDoorlockRecordManager::IsOpen() const { return Connection->is_connected(); }

void TDoorlockRecordManager::SetDatabaseFileName(const std::filesystem::path& file) {
    Location = TStoreLocation{};
    DatabaseFileName = std::filesystem::absolute(file);
    // mode=rw: open an existing database only. The encoded path holds no blank,
    // which SOCI would take for the end of the value. timeout: wait up to five
    // seconds for another program (say the sqlite3 shell) to release the file.
    // (The pragmas are set once the connection is open: SOCI would run them
    // before the timeout is in force, failing at once on a locked file.)
    ConnectionString = "db=file:" + UriPath(DatabaseFileName.string()) + "?mode=rw timeout=5";
}

void TDoorlockRecordManager::SetLocation(const TStoreLocation& location, const std::filesystem::path& embeddedFile) {
    SetDatabaseFileName(embeddedFile);
    Location = location;
}

void TDoorlockRecordManager::SetOutboxFile(const std::filesystem::path& file) {
    outbox_ = std::make_unique<TStoreOutbox>(file);
    try {
        outbox_->Load();
    } catch (const std::exception& error) {
        LogError(error.what());
    }
}

void TDoorlockRecordManager::LogError(const std::string& text) {
    lastError_ = OnOneLine(Location.Redact(text));
    log_.WriteLine(lastError_);
}

void TDoorlockRecordManager::OpenConnection() {
    switch (Location.Engine) {
        case TStoreLocation::TEngine::Sqlite:
            // A connection keeps the file it opened even when that file is renamed,
            // deleted or replaced (a backup put back); SQLite then refuses every
            // write. Such a connection is given up, so the file that the path names
            // now is used, or its absence is reported.
            if (Connection->is_connected() && FileIdentity(DatabaseFileName) != openedFile_) Connection->close();
            if (Connection->is_connected()) return;
            MatchSideFilePermissions(DatabaseFileName);
            Connection->open(*soci::factory_sqlite3(), ConnectionString);
            openedFile_ = FileIdentity(DatabaseFileName);
            // WAL: a commit is one append to the log file and one sync. The mode is
            // kept in the file; a file that cannot take it (read-only) stays as it
            // is, which costs speed only.
            try {
                *Connection << "pragma journal_mode=WAL";
            } catch (const soci::soci_error&) {
            }
            *Connection << "pragma synchronous=FULL";
            return;
        case TStoreLocation::TEngine::Postgresql:
            if (Connection->is_connected()) return;
            Connection->open(*soci::factory_postgresql(), Location.ConnectInfo);
            // Date-times are exchanged as "yyyy-mm-dd hh:nn:ss" whatever the
            // server's default style.
            *Connection << "set datestyle to ISO, YMD";
            return;
        case TStoreLocation::TEngine::Unknown: break;
    }
    throw std::runtime_error("RecordStore in Option.ini names no known database (postgresql: ...)");
}

template <class Operation>
bool TDoorlockRecordManager::Guarded(Operation&& operation, bool logFailure) {
    try {
        OpenConnection();
        operation();
        return true;
    } catch (const std::exception& error) {
        if (logFailure) LogError(error.what());
    } catch (...) {
        if (logFailure) LogError("database error");
    }
    // The next operation opens the database afresh: a connection that SQLite
    // opened read-only (the file was write-protected then) stays read-only, and
    // would lose every row even after the file is writable again; a server
    // connection that failed may be one the server has dropped.
    CloseAfterFailure();
    return false;
}

void TDoorlockRecordManager::CloseAfterFailure() {
    try {
        Connection->close();
    } catch (...) {
        // Nothing open, or nothing left to release: the next operation opens anew.
    }
}

bool TDoorlockRecordManager::Open() {
    return Guarded([] {});
}

bool TDoorlockRecordManager::Run(const std::function<void(soci::session&)>& work) {
    return Guarded([&] { work(*Connection); });
}

std::optional<TDateTime> TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomKey) {
    // A write still in the outbox is this desk's latest word on the room.
    std::optional<TDateTime> kept;
    if (outbox_)
        for (const TOutboxEntry& entry : outbox_->Entries())
            if (entry.Work.Room && entry.Work.Room->RoomNo == roomKey)
                kept = std::max(kept.value_or(entry.Work.Room->LastCheckInTime), entry.Work.Room->LastCheckInTime);
    std::optional<TDateTime> stored;
    Guarded([&] { stored = StoredTime(*Connection, roomKey); });
    if (kept && stored) return std::max(*kept, *stored);
    return kept ? kept : stored;
}

void TDoorlockRecordManager::SetLastCheckInTime(const std::string& roomKey, TDateTime time) {
    Write({TRoomChange{TRoomChange::TKind::Set, roomKey, time}, std::nullopt});
}

void TDoorlockRecordManager::AddRoom(const std::string& roomKey, TDateTime time) {
    Write({TRoomChange{TRoomChange::TKind::Add, roomKey, time}, std::nullopt});
}

void TDoorlockRecordManager::AddIssueRecord(const std::string& RegisterId, const std::string& CardNo,
                                            const std::string& RoomNo, int32_t CardType, TDateTime LastCheckInTime,
                                            TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                                            const std::string& GuestName, TDateTime OpratingTime) {
    TIssueRecord record;
    record.RegisterId = RegisterId, record.CardNo = CardNo, record.RoomNo = RoomNo, record.CardType = CardType;
    record.LastCheckInTime = LastCheckInTime, record.CheckInTime = CheckInTime, record.CheckOutTime = CheckOutTime;
    record.IsCopy = IsCopy, record.GuestName = GuestName, record.OpratingTime = OpratingTime;
    AddIssueRecord(record);
}

void TDoorlockRecordManager::AddIssueRecord(const TIssueRecord& record) { Write({std::nullopt, record}); }

bool TDoorlockRecordManager::Apply(const TOutboxEntry& entry, bool replayed,
                                   const std::function<void(soci::session&)>& alsoInTransaction) {
    soci::session& sql = *Connection;
    soci::transaction transaction(sql);
    if (replayed) {
        // Written before, and the program ended before the outbox was trimmed.
        int seen = 0;
        sql << "select count(*) from T_AppliedEntry where EntryKey=:EntryKey", soci::into(seen),
            soci::use(entry.Key, "EntryKey");
        if (seen != 0) return false;
    }
    sql << "insert into T_AppliedEntry(EntryKey) Values(:EntryKey)", soci::use(entry.Key, "EntryKey");
    bool added = false;
    if (const auto& room = entry.Work.Room) {
        bool rowFound = false;
        std::optional<TDateTime> stored = replayed ? StoredTime(sql, room->RoomNo, &rowFound) : std::nullopt;
        if (room->Kind == TRoomChange::TKind::Set) {
            // A replayed change does not undo a later stay another desk has stored meanwhile.
            if (!(stored && *stored > room->LastCheckInTime)) added = SetRoom(sql, *room);
        } else if (!rowFound) {
            // A replayed copy card's room that has a row by now keeps that row.
            InsertRoom(sql, *room);
            added = true;
        }
    }
    if (entry.Work.Issue) InsertIssueRecord(sql, *entry.Work.Issue);
    if (alsoInTransaction) alsoInTransaction(sql);
    transaction.commit();
    return added;
}

void TDoorlockRecordManager::Keep(const TOutboxEntry& entry) {
    if (!outbox_) return;
    try {
        outbox_->Append(entry);
    } catch (const std::exception& error) {
        LogError(error.what());
    }
}

bool TDoorlockRecordManager::Write(const TStoreWork& work,
                                   const std::function<void(soci::session&)>& alsoInTransaction) {
    if (!Representable(work)) {
        LogError("a date-time outside the years 1 to 9999 cannot be stored; the record is not written");
        return false;
    }
    TOutboxEntry entry{TStoreOutbox::NewKey(), work};
    RetryOutbox();
    if (PendingWrites() != 0) {
        Keep(entry);  // behind the writes that wait, so the order holds
        return false;
    }
    bool added = false;
    if (!Guarded([&] { added = Apply(entry, false, alsoInTransaction); })) {
        Keep(entry);
        return false;
    }
    if (added) log_.WriteLine("新建房间" + work.Room->RoomNo);
    return true;
}

void TDoorlockRecordManager::RetryOutbox(bool logFailure) {
    if (PendingWrites() == 0) return;
    std::size_t written = 0;
    for (const TOutboxEntry& entry : outbox_->Entries()) {
        bool added = false;
        if (!Guarded([&] { added = Apply(entry, true); }, logFailure)) break;
        if (added) log_.WriteLine("新建房间" + entry.Work.Room->RoomNo);
        ++written;
    }
    try {
        outbox_->DropFront(written);
    } catch (const std::exception& error) {
        LogError(error.what());  // the entries stay; their keys keep them from being written twice
    }
}

}  // namespace portello
