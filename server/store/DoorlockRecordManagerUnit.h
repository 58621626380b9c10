// TDoorlockRecordManager: Portello's record store, an SQLite database (Client.db
// in the program's folder) with two tables: T_Room keeps each room's last
// check-in time, T_IssueCardRecord one row per card issue attempt. The
// installation creates the file from schema.sql; the program never creates it.
//
// Every failure inside the store is written to the log as one line and
// swallowed: a database problem never changes a response or stops a card
// operation. When the database could not be opened, each operation tries again
// first, so a database that appears later is used from the next operation on;
// after a failure, and when the file at DatabaseFileName is no longer the one
// the connection opened, the connection is opened afresh.
//
// Durability: the default rollback journal with synchronous=FULL; every statement
// is its own transaction, so a row reported written has reached the disk and
// survives a crash of the program or of the machine.
//
// One connection, no lock of its own: callers hold the request lock.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

#include "LocalDateTime.h"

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

    // Sets DatabaseFileName and the connection string that opens exactly that
    // existing file (never creating it).
    void SetDatabaseFileName(const std::filesystem::path& file);

    // Opens the connection; on failure logs the error and answers false.
    bool Open();
    bool IsOpen() const;

    // The room's stored last check-in time; nullopt when the room has no row, the
    // row has no time, or the query failed.
    std::optional<TDateTime> GetLastCheckInTime(const std::string& roomKey);
    // Updates the room's row; adds the room when no row changed (not when the
    // update itself failed).
    void SetLastCheckInTime(const std::string& roomKey, TDateTime time);
    // Adds a room row; logs "新建房间" and the key after the insert succeeded.
    void AddRoom(const std::string& roomKey, TDateTime time);
    void AddIssueRecord(const std::string& RegisterId, const std::string& CardNo, const std::string& RoomNo,
                        int32_t CardType, TDateTime LastCheckInTime, TDateTime CheckInTime, TDateTime CheckOutTime,
                        bool IsCopy, const std::string& GuestName, TDateTime OpratingTime);

    // The database connection (SOCI stays out of this header); statements are
    // made per operation.
    const std::unique_ptr<soci::session> Connection;
    std::filesystem::path DatabaseFileName;  // full path of Client.db
    std::string ConnectionString;            // SQLite connection parameters for SOCI

private:
    template <class Operation>
    bool Guarded(Operation&& operation);
    void OpenConnection();
    void CloseAfterFailure();

    TLogFile& log_;
    std::optional<std::pair<dev_t, ino_t>> openedFile_;  // the file the connection opened
};

}  // namespace portello
