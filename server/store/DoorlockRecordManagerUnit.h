// TDoorlockRecordManager: Portello's record store, two tables: T_Room keeps each
// room's last check-in time, T_IssueCardRecord one row per card issue attempt.
// The database is the embedded SQLite file Client.db in the program's folder, or
// a PostgreSQL server shared by several desks (StoreLocation.h). Each connection
// brings the tables to this program's schema version first (StoreSchema.h).
//
// Writes: one request's store work (TStoreWork: the room change and the issue
// row) is one transaction, together with its key in T_AppliedEntry. SQLite runs in
// WAL mode with synchronous=FULL, so a committed row survives a crash of the
// program or of the machine.
//
// Every failure inside the store is written to the log as one line and
// swallowed: a database problem never changes a response or stops a card
// operation. A write that failed is kept in the outbox beside the program
// (StoreOutbox.h), and the store counts as down: later writes go straight to
// the outbox behind it, and reads take what the outbox holds, without waiting
// for the database again. RetryOutbox, which the program runs on a thread of
// its own every few seconds, opens a fresh connection (never the one that
// failed: SQLite keeps a file it opened read-only read-only), writes what waits,
// in order and once, and then hands that connection to the requests: the store
// is up again. When the outbox cannot take a row either, the row is held in
// memory and written the same way (HeldInMemory), and while the store is down a
// new card is refused before it is written (CanKeepNextWrite).
//
// Waits are bounded: SQLite waits StoreLockTimeout for another program's lock;
// on PostgreSQL every statement runs under lock_timeout and statement_timeout,
// and the client gives up one second after the statement timeout even when the
// server does not answer at all (StoreDeadline.h). So one request pays at most
// one such wait per outage.
//
// Thread safety: the store has a lock of its own. Requests (under the request
// lock) and the retry thread (without it) may call it at once; the retry thread
// connects and writes without holding the store's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

#include "store/StoreDeadline.h"
#include "store/StoreLocation.h"
#include "store/StoreOutbox.h"
#include "store/StoreWork.h"
#include "values/LocalDateTime.h"

namespace soci {
class session;
}

namespace portello {

class TLogFile;

// How long the store waits for the database (the settings StoreLockTimeout and
// StoreStatementTimeout, in seconds).
struct TStoreTimeouts {
    int LockSeconds = 3;       // another program's lock on a row or the file
    int StatementSeconds = 5;  // one statement, on PostgreSQL (the client adds a second)
};

class TDoorlockRecordManager {
public:
    explicit TDoorlockRecordManager(TLogFile& log);
    // Writes what is held in memory into the outbox when it can (Flush).
    ~TDoorlockRecordManager();
    TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
    TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

    // The embedded store: the file that the connection opens (existing only,
    // never created).
    void SetDatabaseFileName(const std::filesystem::path& file);
    // The store of the RecordStore setting; an empty setting is the embedded file
    // given.
    void SetLocation(const TStoreLocation& location, const std::filesystem::path& embeddedFile);
    // From the next connection on.
    void SetTimeouts(const TStoreTimeouts& timeouts);
    // Keeps failed writes in this file, read at once: writes of an earlier run are
    // written at the next RetryOutbox. What cannot be read in it is set aside and
    // reported (log and Warn). Throws TOutboxUnreadable when the file cannot be
    // read at all: the program must not start. Without an outbox a failed write
    // is lost (logged) and the store never counts as down.
    void SetOutboxFile(const std::filesystem::path& file);

    // What the administrator must see besides the log (the journal): damage set
    // aside, rows held in memory, a card refused. By default a warning line on
    // standard error (the journal's priority when that is the journal).
    std::function<void(const std::string&)> Warn;

    // Opens the connection now; on failure logs the error and answers false.
    bool Open();
    bool IsOpen() const;
    // Closes the requests' connection; the next operation opens a fresh one.
    void CloseConnection();
    // The last error logged (password hidden), for a caller that reports it
    // elsewhere too; empty before any.
    std::string LastError() const;

    // The room's last check-in time: the latest kept in the outbox, else the
    // stored one; nullopt when the room has no row, the row has no time, or the
    // query failed.
    std::optional<TDateTime> GetLastCheckInTime(const std::string& roomKey);
    // Updates the room's row; adds the room when no row changed.
    void SetLastCheckInTime(const std::string& roomKey, TDateTime time);
    // Adds a room row; logs "新建房间" and the key once the insert is committed.
    void AddRoom(const std::string& roomKey, TDateTime time);
    void AddIssueRecord(const std::string& RegisterId, const std::string& CardNo, const std::string& RoomNo,
                        int32_t CardType, TDateTime LastCheckInTime, TDateTime CheckInTime, TDateTime CheckOutTime,
                        bool IsCopy, const std::string& GuestName, TDateTime OpratingTime);
    // The same with the row's fields as one value (fields added later included).
    void AddIssueRecord(const TIssueRecord& record);

    // One request's writes in one transaction; when the store is down or the
    // write fails, they go to the outbox (or memory). A date-time outside the
    // years 1 to 9999 refuses the whole work before the database is reached
    // (logged; nothing kept). Answers whether it was written to the database.
    // alsoInTransaction, when given, runs in the same transaction before the
    // commit (the HTTP API's answer kept for retries); it is not kept in the
    // outbox: when the work is not written at once, neither is what it writes.
    bool Write(const TStoreWork& work, const std::function<void(soci::session&)>& alsoInTransaction = {});
    // Whether a write made now is sure to be kept: true while the store is up;
    // while it is down (or writes wait), whether the outbox can take a row. When
    // not, logs and warns why; the caller then does not issue the card.
    bool CanKeepNextWrite();
    // With the store down or writes waiting: a fresh connection, then the waiting
    // writes in order; once none waits, the store is up again with that
    // connection. Also makes the first connection when none was made yet. A
    // failure is logged when logFailure is true, and otherwise only when it
    // differs from the last one logged (the periodic retry during an outage); a
    // connection that fails with logFailure true is also told to Warn.
    void RetryOutbox(bool logFailure = true);
    // Ends a RetryOutbox under way after its current batch (the program stops),
    // and every later one before it writes.
    void StopRetrying() { stopRetrying_ = true; }
    // Puts the rows held in memory into the outbox if it can take them now;
    // warns of the rows still held.
    void Flush();

    // The figures of the service status: writes waiting in the outbox file, rows
    // held in memory, and whether the store counts as down. Read without waiting
    // for an operation under way.
    std::size_t PendingWrites() const { return pendingCount_; }
    std::size_t HeldInMemory() const { return heldCount_; }
    bool Down() const { return downFlag_; }

    // Runs work on the requests' connection (opened first when need be) within
    // the store's time limit and error guard: an error is logged, marks the
    // store down and answers false; while the store is down, answers false at
    // once. For the units that read the store's rows or keep a table of their
    // own beside them.
    bool Run(const std::function<void(soci::session&)>& work);

    std::filesystem::path DatabaseFileName;  // full path of Client.db (embedded store)
    TStoreLocation Location;

private:
    using TFileIdentity = std::optional<std::pair<dev_t, ino_t>>;
    // What a connection is opened to, and with which limits.
    struct TSessionPlan {
        TStoreLocation Location;
        std::filesystem::path File;
        TStoreTimeouts Timeouts;
        // One operation on a server: its statement timeout and a second.
        std::chrono::milliseconds Limit() const { return std::chrono::seconds(Timeouts.StatementSeconds + 1); }
    };
    TSessionPlan Plan() const;  // with lock_ held
    // Opens the session of the plan, sets it up and brings the tables to this
    // program's version. Needs no lock.
    void OpenSession(soci::session& sql, const TSessionPlan& plan, TFileIdentity& openedFile);
    // Runs operation on the requests' connection (opened first when need be)
    // within the time limit; on failure logs, closes it and marks the store down.
    template <class Operation>
    bool Guarded(Operation&& operation);
    void MarkDown();
    void LogError(const std::string& text);
    void LogRetryFailure(const std::string& text, bool always);
    // Logs the text unless it is the one logged last by LogOnce (a connection
    // opened every few seconds meets the same fact each time).
    void LogOnce(const std::string& text);
    std::size_t PendingLocked() const;  // outbox and memory, with lock_ held
    // Runs the entry's writes and its key in one transaction. Answers whether a
    // room row was added; false as well when the key shows it was written before.
    // alsoInTransaction, when given, runs in that transaction before the commit.
    bool Apply(soci::session& sql, const TOutboxEntry& entry, bool replayed,
               const std::function<void(soci::session&)>& alsoInTransaction = {});
    // The same inside the caller's transaction.
    bool ApplyWithin(soci::session& sql, const TOutboxEntry& entry, bool replayed);
    // The entry into the outbox, or into memory when the outbox cannot take it.
    void Keep(const TOutboxEntry& entry);
    void MoveHeldToOutbox();
    // The figures above from the state, with lock_ held, after every change.
    void Publish();

    TLogFile& log_;
    mutable std::mutex lock_;
    std::unique_ptr<soci::session> connection_;  // the requests' connection
    TFileIdentity openedFile_;                         // the SQLite file it opened
    TStoreTimeouts timeouts_;
    std::unique_ptr<TStoreOutbox> outbox_;
    std::deque<TOutboxEntry> held_;  // rows the outbox could not take, in order after it
    bool down_ = false;
    std::string lastRetryFailure_;
    TStoreDeadline deadline_;
    std::mutex retryLock_;  // one RetryOutbox at a time
    mutable std::mutex noticeLock_;
    std::string lastNotice_, lastError_;
    std::atomic<std::size_t> pendingCount_{0}, heldCount_{0};
    std::atomic<bool> downFlag_{false};
    std::atomic<bool> stopRetrying_{false};
};

}  // namespace portello
