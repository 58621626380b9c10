#include "DoorlockRecordManagerUnit.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <sys/stat.h>

#include <exception>

#include "Conversions.h"
#include "LogFileUnit.h"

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

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(TLogFile& log) : Connection(std::make_unique<soci::session>()), log_(log) {}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

bool TDoorlockRecordManager::IsOpen() const { return Connection->is_connected(); }

void TDoorlockRecordManager::SetDatabaseFileName(const std::filesystem::path& file) {
    DatabaseFileName = std::filesystem::absolute(file);
    // mode=rw: open an existing database only. The encoded path holds no blank,
    // which SOCI would take for the end of the value. timeout: wait up to five
    // seconds for another program (say the sqlite3 shell) to release the file.
    // (synchronous=FULL is set once the connection is open: SOCI would run that
    // pragma before the timeout is in force, failing at once on a locked file.)
    ConnectionString = "db=file:" + UriPath(DatabaseFileName.string()) + "?mode=rw timeout=5";
}

namespace {

// The file a path names now, as device and inode; nullopt when there is none.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

}  // namespace

void TDoorlockRecordManager::OpenConnection() {
    // A connection keeps the file it opened even when that file is renamed,
    // deleted or replaced (a backup put back); SQLite then refuses every write.
    // Such a connection is given up, so the file that the path names now is used,
    // or its absence is reported.
    if (Connection->is_connected() && FileIdentity(DatabaseFileName) != openedFile_) Connection->close();
    if (Connection->is_connected()) return;
    Connection->open(*soci::factory_sqlite3(), ConnectionString);
    *Connection << "pragma synchronous=FULL";
    openedFile_ = FileIdentity(DatabaseFileName);
}

template <class Operation>
bool TDoorlockRecordManager::Guarded(Operation&& operation) {
    try {
        OpenConnection();
        operation();
        return true;
    } catch (const std::exception& error) {
        log_.WriteLine(OnOneLine(error.what()));
    } catch (...) {
        log_.WriteLine("database error");
    }
    // The next operation opens the database afresh: a connection that SQLite
    // opened read-only (the file was write-protected then) stays read-only, and
    // would lose every row even after the file is writable again.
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

std::optional<TDateTime> TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomKey) {
    std::optional<TDateTime> result;
    Guarded([&] {
        std::tm value{};
        soci::indicator present = soci::i_null;
        soci::statement query = (Connection->prepare << "select LastCheckInTime from T_Room where RoomNo=:RoomNo",
                                 soci::into(value, present), soci::use(roomKey, "RoomNo"));
        // execute(true) fetches the first row only.
        if (query.execute(true) && present == soci::i_ok) result = FromTm(value);
    });
    return result;
}

void TDoorlockRecordManager::SetLastCheckInTime(const std::string& roomKey, TDateTime time) {
    bool noRowChanged = false;
    Guarded([&] {
        std::tm value = ToTm(time);
        soci::statement query =
            (Connection->prepare << "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
             soci::use(value, "LastCheckInTime"), soci::use(roomKey, "RoomNo"));
        query.execute(true);
        noRowChanged = query.get_affected_rows() == 0;
    });
    if (noRowChanged) AddRoom(roomKey, time);
}

void TDoorlockRecordManager::AddRoom(const std::string& roomKey, TDateTime time) {
    bool added = Guarded([&] {
        std::tm value = ToTm(time);
        *Connection << "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)",
            soci::use(roomKey, "RoomNo"), soci::use(value, "LastCheckInTime");
    });
    if (added) log_.WriteLine("新建房间" + roomKey);
}

void TDoorlockRecordManager::AddIssueRecord(const std::string& RegisterId, const std::string& CardNo,
                                            const std::string& RoomNo, int32_t CardType, TDateTime LastCheckInTime,
                                            TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                                            const std::string& GuestName, TDateTime OpratingTime) {
    Guarded([&] {
        std::tm lastCheckIn = ToTm(LastCheckInTime), checkIn = ToTm(CheckInTime), checkOut = ToTm(CheckOutTime),
                operating = ToTm(OpratingTime);
        int copy = IsCopy ? 1 : 0;  // SQLite's yes/no: the integers 1 and 0
        *Connection << "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
                      "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)"
                      " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, "
                      ":CheckOutTime, :IsCopy, :GuestName, :OpratingTime)",
            soci::use(RegisterId, "RegisterId"), soci::use(CardNo, "CardNo"), soci::use(RoomNo, "RoomNo"),
            soci::use(CardType, "CardType"), soci::use(lastCheckIn, "LastCheckInTime"),
            soci::use(checkIn, "CheckInTime"), soci::use(checkOut, "CheckOutTime"), soci::use(copy, "IsCopy"),
            soci::use(GuestName, "GuestName"), soci::use(operating, "OpratingTime");
    });
}

}  // namespace portello
