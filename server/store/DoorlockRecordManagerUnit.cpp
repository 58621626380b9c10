#include "store/DoorlockRecordManagerUnit.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <variant>

#include "journal/journal.h"
#include "values/Conversions.h"
#include "values/Overloaded.h"
#include "settings/LogFileUnit.h"
#include "store/PostgresqlSession.h"
#include "store/StoreSchema.h"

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


// The SQLite connection parameters of a file: mode=rw opens an existing database
// only; the encoded path holds no blank, which SOCI would take for the end of
// the value. timeout: how long to wait for another program's lock. (The pragmas
// are set once the connection is open: SOCI would run them before the timeout
// is in force, failing at once on a locked file.)
std::string SqliteParameters(const std::filesystem::path& file, int lockSeconds) {
    return "db=file:" + UriPath(file.string()) + "?mode=rw timeout=" + std::to_string(lockSeconds);
}

// Whether the session holds a connection. Not soci's is_connected, which asks a
// server over the network, where a silent one would hold it without a limit.
bool Opened(const soci::session& sql) { return const_cast<soci::session&>(sql).get_backend() != nullptr; }

void CloseQuietly(soci::session& sql) {
    try {
        sql.close();
    } catch (...) {
        // Nothing open, or nothing left to release: the next operation opens anew.
    }
}

// How many waiting entries the retry writes in one transaction, between two
// looks at the outbox: a quarter of those waiting, within bounds. Each batch
// rewrites the rest of the outbox file once, so a long backlog goes in a few
// large batches rather than many small ones.
std::size_t RetryBatch(std::size_t waiting) { return std::min(waiting, std::clamp<std::size_t>(waiting / 4, 64, 4096)); }

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(TLogFile& log)
    : Warn([](const std::string& text) { vt::journal::Warning(text); }),
      log_(log),
      connection_(std::make_unique<soci::session>()) {}

TDoorlockRecordManager::~TDoorlockRecordManager() { Flush(); }

bool TDoorlockRecordManager::IsOpen() const {
    std::lock_guard guard(lock_);
    return Opened(*connection_);
}

void TDoorlockRecordManager::SetDatabaseFileName(const std::filesystem::path& file) {
    std::lock_guard guard(lock_);
    Location = TStoreLocation{};
    DatabaseFileName = std::filesystem::absolute(file);
}

void TDoorlockRecordManager::SetLocation(const TStoreLocation& location, const std::filesystem::path& embeddedFile) {
    SetDatabaseFileName(embeddedFile);
    std::lock_guard guard(lock_);
    Location = location;
}

void TDoorlockRecordManager::SetTimeouts(const TStoreTimeouts& timeouts) {
    std::lock_guard guard(lock_);
    timeouts_ = {std::max(1, timeouts.LockSeconds), std::max(1, timeouts.StatementSeconds)};
}

void TDoorlockRecordManager::SetOutboxFile(const std::filesystem::path& file) {
    auto outbox = std::make_unique<TStoreOutbox>(file);
    TOutboxLoad load = outbox->Load();  // TOutboxUnreadable goes to the caller
    if (load.UnreadableParts != 0) {
        std::string text = "outbox " + file.string() + ": " + std::to_string(load.Kept) + " entries kept, " +
                           std::to_string(load.UnreadableParts) + " damaged parts (" +
                           std::to_string(load.UnreadableBytes) + " bytes, the first " + load.FirstProblem +
                           ") could not be read; they are set aside in " + load.SetAside.string();
        LogError(text);
        Warn(text);
    }
    std::lock_guard guard(lock_);
    outbox_ = std::move(outbox);
    Publish();
}

void TDoorlockRecordManager::LogError(const std::string& text) {
    std::string line = OnOneLine(Location.Redact(text));
    {
        std::lock_guard guard(noticeLock_);
        lastError_ = line;
    }
    log_.WriteLine(line);
}

std::string TDoorlockRecordManager::LastError() const {
    std::lock_guard guard(noticeLock_);
    return lastError_;
}

void TDoorlockRecordManager::Publish() {
    pendingCount_ = outbox_ ? outbox_->Entries().size() : 0;
    heldCount_ = held_.size();
    downFlag_ = down_;
}

void TDoorlockRecordManager::LogRetryFailure(const std::string& text, bool always) {
    if (always || text != lastRetryFailure_) LogError(text);
    lastRetryFailure_ = text;
}

TDoorlockRecordManager::TSessionPlan TDoorlockRecordManager::Plan() const {
    return {Location, DatabaseFileName, timeouts_};
}

void TDoorlockRecordManager::OpenSession(soci::session& sql, const TSessionPlan& plan, TFileIdentity& openedFile) {
    const bool server = plan.Location.Engine == TStoreLocation::TEngine::Postgresql;
    switch (plan.Location.Engine) {
        case TStoreLocation::TEngine::Sqlite:
            MatchSideFilePermissions(plan.File);
            sql.open(*soci::factory_sqlite3(), SqliteParameters(plan.File, plan.Timeouts.LockSeconds));
            openedFile = FileIdentity(plan.File);
            // WAL: a commit is one append to the log file and one sync. The mode is
            // kept in the file; a file that cannot take it (read-only) stays as it
            // is, which costs speed only.
            try {
                sql << "pragma journal_mode=WAL";
            } catch (const soci::soci_error&) {
            }
            sql << "pragma synchronous=FULL";
            break;
        case TStoreLocation::TEngine::Postgresql:
            OpenPostgresql(sql, plan.Location.ConnectInfo);
            break;
        case TStoreLocation::TEngine::Unknown:
            throw std::runtime_error("RecordStore in Option.ini names no known database (postgresql: ...)");
    }
    TStoreDeadline::TGuard limit(deadline_, server ? PostgresqlSocket(sql) : -1, plan.Limit());
    if (server) {
        // Date-times are exchanged as "yyyy-mm-dd hh:nn:ss" whatever the server's
        // default style; no lock or statement is waited for past the limits.
        sql << "set datestyle to ISO, YMD";
        sql << "set client_min_messages to warning";  // not the notices of an upgrade with nothing to do
        sql << "set lock_timeout = " + std::to_string(plan.Timeouts.LockSeconds * 1000);
        sql << "set statement_timeout = " + std::to_string(plan.Timeouts.StatementSeconds * 1000);
    }
    const int current = SchemaSteps().back().Version;
    try {
        TSchemaUpgrade upgrade = UpgradeSchema(sql, plan.Location.Engine);
        if (upgrade.To > upgrade.From)
            log_.WriteLine("record store tables upgraded from version " + std::to_string(upgrade.From) + " to " +
                           std::to_string(upgrade.To));
        else if (upgrade.From > current)
            LogOnce("record store tables are at version " + std::to_string(upgrade.From) +
                    ", newer than this program's " + std::to_string(current) + "; it writes the columns it knows");
    } catch (const std::exception& error) {
        if (limit.Expired()) throw;  // the server does not answer: nothing to go on with
        // A database the program may read but not change (write-protected, a role
        // without the right to create tables): used as it is; what it lacks fails
        // the writes that need it, and those rows wait in the outbox.
        LogOnce("record store tables could not be brought to version " + std::to_string(current) + ": " +
                error.what());
    }
}

void TDoorlockRecordManager::LogOnce(const std::string& text) {
    {
        std::lock_guard guard(noticeLock_);
        if (text == lastNotice_) return;
        lastNotice_ = text;
    }
    LogError(text);
}

template <class Operation>
bool TDoorlockRecordManager::Guarded(Operation&& operation) {
    const TSessionPlan plan = Plan();
    std::optional<TStoreDeadline::TGuard> limit;
    try {
        if (plan.Location.Engine == TStoreLocation::TEngine::Sqlite && Opened(*connection_) &&
            FileIdentity(plan.File) != openedFile_)
            // A connection keeps the file it opened even when that file is renamed,
            // deleted or replaced (a backup put back); SQLite then refuses every
            // write. Such a connection is given up, so the file that the path names
            // now is used, or its absence is reported.
            connection_->close();
        if (plan.Location.Engine == TStoreLocation::TEngine::Postgresql && Opened(*connection_) &&
            PostgresqlSessionEnded(*connection_))
            // The server ended it while it was idle (a restart): a fresh one now,
            // rather than a failure that would count the store as down.
            CloseQuietly(*connection_);
        if (!Opened(*connection_)) OpenSession(*connection_, plan, openedFile_);
        if (plan.Location.Engine == TStoreLocation::TEngine::Postgresql)
            limit.emplace(deadline_, PostgresqlSocket(*connection_), plan.Limit());
        operation(*connection_);
        return true;
    } catch (const std::exception& error) {
        if (limit && limit->Expired())
            LogError("the record store did not answer within " + std::to_string(plan.Limit().count() / 1000) +
                     " s: " + error.what());
        else
            LogError(error.what());
    } catch (...) {
        LogError("database error");
    }
    limit.reset();
    // Given up: a connection that SQLite opened read-only (the file was
    // write-protected then) stays read-only, and a server connection that failed
    // may be one the server has dropped or cut by the time limit.
    CloseQuietly(*connection_);
    MarkDown();
    return false;
}

void TDoorlockRecordManager::MarkDown() {
    // Without an outbox there is nowhere to send writes instead: each operation
    // tries the database again.
    if (outbox_) down_ = true;
    Publish();
}

bool TDoorlockRecordManager::Open() {
    std::lock_guard guard(lock_);
    return Guarded([](soci::session&) {});
}

void TDoorlockRecordManager::CloseConnection() {
    std::lock_guard guard(lock_);
    CloseQuietly(*connection_);
}

std::size_t TDoorlockRecordManager::PendingLocked() const {
    return (outbox_ ? outbox_->Entries().size() : 0) + held_.size();
}

bool TDoorlockRecordManager::Run(const std::function<void(soci::session&)>& work) {
    std::lock_guard guard(lock_);
    // While the store is down the retry thread brings it back: no wait here.
    if (down_) return false;
    return Guarded(work);
}

std::optional<TDateTime> TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomKey) {
    std::lock_guard guard(lock_);
    // A write still waiting is this desk's latest word on the room.
    std::optional<TDateTime> kept;
    auto consider = [&](const TOutboxEntry& entry) {
        if (entry.Work.Room && entry.Work.Room->RoomNo == roomKey)
            kept = std::max(kept.value_or(entry.Work.Room->LastCheckInTime), entry.Work.Room->LastCheckInTime);
    };
    if (outbox_)
        for (const TOutboxEntry& entry : outbox_->Entries()) consider(entry);
    for (const TOutboxEntry& entry : held_) consider(entry);
    std::optional<TDateTime> stored;
    if (!down_) Guarded([&](soci::session& sql) { stored = StoredTime(sql, roomKey); });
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

bool TDoorlockRecordManager::Apply(soci::session& sql, const TOutboxEntry& entry, bool replayed,
                                   const std::function<void(soci::session&)>& alsoInTransaction) {
    soci::transaction transaction(sql);
    const bool added = ApplyWithin(sql, entry, replayed);
    if (alsoInTransaction) alsoInTransaction(sql);
    transaction.commit();
    return added;
}

bool TDoorlockRecordManager::ApplyWithin(soci::session& sql, const TOutboxEntry& entry, bool replayed) {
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
    return added;
}

void TDoorlockRecordManager::MoveHeldToOutbox() {
    while (outbox_ && !held_.empty()) {
        try {
            outbox_->Append(held_.front());
        } catch (const std::exception&) {
            return;  // reported when the row was held
        }
        held_.pop_front();
        Publish();
    }
}

void TDoorlockRecordManager::Keep(const TOutboxEntry& entry) {
    if (!outbox_) return;
    MoveHeldToOutbox();
    if (held_.empty()) {
        try {
            outbox_->Append(entry);
            Publish();
            return;
        } catch (const std::exception& error) {
            LogError(error.what());
        }
    }
    // Behind the rows already held, so the order holds.
    held_.push_back(entry);
    Publish();
    std::string text = "the outbox cannot take a row: it is held in memory (" + std::to_string(held_.size()) +
                       " rows) until the store or the outbox works again";
    LogError(text);
    Warn(text);
}

bool TDoorlockRecordManager::Write(const TStoreWork& work,
                                   const std::function<void(soci::session&)>& alsoInTransaction) {
    if (!Representable(work)) {
        LogError("a date-time outside the years 1 to 9999 cannot be stored; the record is not written");
        return false;
    }
    TOutboxEntry entry{TStoreOutbox::NewKey(), work};
    std::lock_guard guard(lock_);
    if (outbox_ && (down_ || PendingLocked() != 0)) {
        Keep(entry);  // behind the writes that wait, so the order holds
        return false;
    }
    bool added = false;
    if (!Guarded([&](soci::session& sql) { added = Apply(sql, entry, false, alsoInTransaction); })) {
        Keep(entry);
        return false;
    }
    if (added) log_.WriteLine("新建房间" + work.Room->RoomNo);
    return true;
}

bool TDoorlockRecordManager::CanKeepNextWrite() {
    std::lock_guard guard(lock_);
    // Up: the write goes to the database; should that fail now, the row is held.
    if (!outbox_ || (!down_ && PendingLocked() == 0)) return true;
    std::string why;
    MoveHeldToOutbox();
    if (!held_.empty())
        why = "rows are held in memory already";
    else if (outbox_->CanTake(why))
        return true;
    std::string text = "the record store is down and its outbox cannot keep a row (" + why + "): no card is issued";
    LogError(text);
    Warn(text);
    return false;
}

void TDoorlockRecordManager::Flush() {
    std::lock_guard guard(lock_);
    MoveHeldToOutbox();
    if (!held_.empty()) {
        std::string text = std::to_string(held_.size()) +
                           " rows held in memory could not be put into the outbox and are lost with this program";
        LogError(text);
        Warn(text);
    }
}

void TDoorlockRecordManager::RetryOutbox(bool logFailure) {
    std::lock_guard retrying(retryLock_);
    TSessionPlan plan;
    {
        std::lock_guard guard(lock_);
        if (!down_ && PendingLocked() == 0 && Opened(*connection_)) return;  // all well
        plan = Plan();
    }
    // A fresh connection, opened without the store's lock: requests go on
    // meanwhile (to the outbox while the store is down).
    auto fresh = std::make_unique<soci::session>();
    TFileIdentity freshFile;
    try {
        OpenSession(*fresh, plan, freshFile);
    } catch (const std::exception& error) {
        LogRetryFailure(error.what(), logFailure);
        std::lock_guard guard(lock_);
        MarkDown();
        // The administrator hears of an unreachable store once, as the program
        // starts (the first connection); the log has every change after.
        if (logFailure && outbox_) {
            const std::string where = plan.Location.Engine == TStoreLocation::TEngine::Sqlite
                                          ? plan.File.string()
                                          : plan.Location.Describe();
            Warn(OnOneLine(plan.Location.Redact("record store " + where + " unreachable (" + error.what() +
                                                "): rows wait in " + outbox_->File.string() + " until it answers")));
        }
        return;
    }
    for (;;) {
        // A stop waits for one batch at most: what is left stays in the outbox.
        if (stopRetrying_) return;
        std::vector<TOutboxEntry> batch;
        bool fromMemory = false;
        {
            std::lock_guard guard(lock_);
            MoveHeldToOutbox();
            if (outbox_ && !outbox_->Empty()) {
                const auto& entries = outbox_->Entries();
                batch.assign(entries.begin(), entries.begin() + static_cast<long>(RetryBatch(entries.size())));
            } else if (!held_.empty()) {
                batch.assign(held_.begin(), held_.begin() + static_cast<long>(RetryBatch(held_.size())));
                fromMemory = true;
            } else {
                // Nothing waits: the requests take this connection, unless one of
                // them opened its own meanwhile.
                if (down_ || !Opened(*connection_)) {
                    CloseQuietly(*connection_);
                    std::swap(connection_, fresh);
                    openedFile_ = freshFile;
                }
                down_ = false;
                Publish();
                lastRetryFailure_.clear();
                return;
            }
        }
        // The batch in one transaction: all of it is written, or none.
        std::size_t written = 0;
        bool failed = false;
        try {
            const int socket =
                plan.Location.Engine == TStoreLocation::TEngine::Postgresql ? PostgresqlSocket(*fresh) : -1;
            std::vector<std::string> addedRooms;
            soci::transaction transaction(*fresh);
            for (const TOutboxEntry& entry : batch) {
                TStoreDeadline::TGuard limit(deadline_, socket, plan.Limit());
                if (ApplyWithin(*fresh, entry, true)) addedRooms.push_back(entry.Work.Room->RoomNo);
            }
            {
                TStoreDeadline::TGuard limit(deadline_, socket, plan.Limit());
                transaction.commit();
            }
            written = batch.size();
            for (const std::string& room : addedRooms) log_.WriteLine("新建房间" + room);
        } catch (const std::exception& error) {
            LogRetryFailure(error.what(), logFailure);
            failed = true;
        }
        std::lock_guard guard(lock_);
        if (fromMemory) {
            held_.erase(held_.begin(), held_.begin() + static_cast<long>(written));
        } else {
            try {
                outbox_->DropFront(written);
            } catch (const std::exception& error) {
                // The entries stay; their keys keep them from being written twice.
                LogError(error.what());
                failed = true;
            }
        }
        Publish();
        if (failed) {
            MarkDown();
            return;
        }
    }
}

}  // namespace portello
