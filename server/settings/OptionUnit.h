// TOption: where the lock-management software's settings file (Zarimo.ini) lies,
// kept in [DoorlockOption] ConfigFilePath of Option.ini beside the program, and
// where the record store lives, [DoorlockOption] RecordStore (StoreLocation.h;
// read only: it may hold a database password, which the program never writes),
// and how long the store waits for it: StoreLockTimeout for another program's
// lock, StoreStatementTimeout for one statement (seconds). The defaults keep an
// issue request well inside the 20 seconds a PMS usually waits.
#pragma once

#include <filesystem>
#include <string>

namespace portello {

class TOption {
public:
    explicit TOption(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

    // Reads ConfigFilePath, RecordStore and the store's timeouts; a missing file
    // or key gives the empty text or the default.
    void Load();
    // Writes ConfigFilePath; throws TIniWriteError when the file cannot be written.
    void Save() const;

    const std::filesystem::path FileName;  // full path of Option.ini
    std::string ConfigFilePath;             // UTF-8, at most 2047 characters
    std::string RecordStore;                // empty: Client.db beside the program
    static constexpr int DefaultStoreLockTimeout = 3, DefaultStoreStatementTimeout = 5;
    int StoreLockTimeout = DefaultStoreLockTimeout;            // seconds
    int StoreStatementTimeout = DefaultStoreStatementTimeout;  // seconds
};

}  // namespace portello
