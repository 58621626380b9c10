// Where the record store lives, from [DoorlockOption] RecordStore of Option.ini:
//
//   (absent or empty)                 the embedded SQLite file Client.db beside the program
//   postgresql: host=db.hotel.lan dbname=portello user=portello password=...
//                                     a PostgreSQL server, in libpq's keyword form
//
// The password (if the setting holds one rather than leaving it to a password
// file) is never written to the log: Redact replaces it wherever it would appear.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace portello {

struct TStoreLocation {
    enum class TEngine { Sqlite, Postgresql, Unknown };
    TEngine Engine = TEngine::Sqlite;
    std::string ConnectInfo;  // PostgreSQL: the libpq keywords, with the time limits added

    static TStoreLocation FromSetting(std::string_view setting);

    // The text with the password replaced by "***".
    std::string Redact(std::string text) const;
    // The setting as it may be shown: engine and keywords, password hidden.
    std::string Describe() const;

private:
    std::string password_;
};

}  // namespace portello
