// TDoorlockRecordManager: Portello's record store, two tables: T_Room keeps each
// room's last check-in time, T_IssueCardRecord one row per card issue attempt.
// The database is the embedded SQLite file Client.db in the program's folder, or
// a PostgreSQL server shared by several desks (StoreLocation.h). The installation
// creates the tables (schema.sql, schema-postgresql.sql); the program never does.
//
// Writes: one request's store work (TStoreWork: the room change and the issue
// row) is one transaction, together with its key in T_AppliedEntry. SQLite runs in
// WAL mode with synchronous=FULL, so a committed row survives a crash of the
// program or of the machine.
//
// Every failure inside the store is written to the log as one line and
// swallowed: a database problem never changes a response or stops a card
// operation. A write that failed is kept in the outbox beside the program
// (StoreOutbox.h) and written, in order and once, as soon as the store works
// again: before the next write, and whenever RetryOutbox is called (the program
// calls it periodically). While the outbox holds writes, new writes queue behind
// them, and a room's time is read from the outbox before the database.
//
// The connection is opened once and kept; after a failure, and when the SQLite
// file at DatabaseFileName is no longer the one the connection opened, it is
// opened afresh at the next operation.
//
// One connection, no lock of its own: callers hold the request lock.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

#include "values/LocalDateTime.h"
#include "store/StoreLocation.h"
#include "store/StoreOutbox.h"
#include "store/StoreWork.h"

namespace soci {
class session;
}

namespace portello {

class TLogFile;

class TDoorlockRecordManager {
public:
    explicit TDoorlockRecordManager(TLogFile& log);
    ~TDoorlockRecordManager();
    TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
    TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

    // The embedded store: sets DatabaseFileName and the connection string that
    // opens exactly that existing file (never creating it).
    void SetDatabaseFileName(const std::filesystem::path& file);
    // The store of the RecordStore setting; an empty setting is the embedded file
    // given.
    void SetLocation(const TStoreLocation& location, const std::filesystem::path& embeddedFile);
    // Keeps failed writes in this file (read at once: writes of an earlier run are
    // written at the next opportunity). Without an outbox a failed write is lost.
    void SetOutboxFile(const std::filesystem::path& file);

    // Opens the connection; on failure logs the error and answers false.
    bool Open();
    bool IsOpen() const;
    // The last error logged (password hidden), for a caller that reports it
    // elsewhere too; empty before any.
    const std::string& LastError() const { return lastError_; }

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

    // One request's writes in one transaction; on failure they go to the outbox.
    // A date-time outside the years 1 to 9999 refuses the whole work before the
    // database is reached (logged; nothing kept). Answers whether it was written.
    // alsoInTransaction, when given, runs in the same transaction before the
    // commit (the HTTP API's answer kept for retries); it is not kept in the
    // outbox: when the work is not written at once, neither is what it writes.
    bool Write(const TStoreWork& work, const std::function<void(soci::session&)>& alsoInTransaction = {});
    // Writes what the outbox holds, in order, until the first failure, which is
    // logged unless logFailure is false (the periodic retry during an outage).
    void RetryOutbox(bool logFailure = true);
    std::size_t PendingWrites() const { return outbox_ ? outbox_->Entries().size() : 0; }

    // Runs work on the connection (opened first when need be) under the store's
    // error guard: an error is logged and answers false. For the units that read
    // the store's rows or keep a table of their own beside them.
    bool Run(const std::function<void(soci::session&)>& work);

    // The database connection (SOCI stays out of this header).
    const std::unique_ptr<soci::session> Connection;
    std::filesystem::path DatabaseFileName;  // full path of Client.db (embedded store)
    std::string ConnectionString;            // SQLite connection parameters for SOCI
    TStoreLocation Location;

private:
    template <class Operation>
    bool Guarded(Operation&& operation, bool logFailure = true);
    void OpenConnection();
    void CloseAfterFailure();
    void LogError(const std::string& text);
    // Runs the entry's writes and its key in one transaction. Answers whether a
    // room row was added; false as well when the key shows it was written before.
    bool Apply(const TOutboxEntry& entry, bool replayed,
               const std::function<void(soci::session&)>& alsoInTransaction = {});
    void Keep(const TOutboxEntry& entry);

    TLogFile& log_;
    std::string lastError_;
    std::optional<std::pair<dev_t, ino_t>> openedFile_;  // the SQLite file the connection opened
    std::unique_ptr<TStoreOutbox> outbox_;
};

}  // namespace portello
