// TOption: where the lock-management software's settings file (Zarimo.ini) lies,
// kept in [DoorlockOption] ConfigFilePath of Option.ini beside the program, and
// where the record store lives, [DoorlockOption] RecordStore (StoreLocation.h;
// read only: it may hold a database password, which the program never writes),
// how long the store waits for it: StoreLockTimeout for another program's lock,
// StoreStatementTimeout for one statement (seconds; the defaults keep an issue
// request well inside the 20 seconds a PMS usually waits), and how many days of
// daily logs to keep, [SysOption] KeepLogDays (read only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace portello {

class TOption {
public:
    explicit TOption(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

    // The days of daily logs kept when KeepLogDays is absent or no number (the
    // logs hold guest names: kept as long as a disputed card may need them).
    static constexpr int32_t DefaultKeepLogDays = 90;
    static constexpr int32_t DefaultStoreLockTimeout = 3, DefaultStoreStatementTimeout = 5;

    // Reads ConfigFilePath, RecordStore, the store's timeouts and KeepLogDays; a
    // missing file or key gives the empty text or the default.
    void Load();
    // Writes ConfigFilePath; throws TIniWriteError when the file cannot be written.
    void Save() const;

    const std::filesystem::path FileName;  // full path of Option.ini
    std::string ConfigFilePath;             // UTF-8, at most 2047 characters
    std::string RecordStore;                // empty: Client.db beside the program
    int32_t StoreLockTimeout = DefaultStoreLockTimeout;            // seconds
    int32_t StoreStatementTimeout = DefaultStoreStatementTimeout;  // seconds
    int32_t KeepLogDays = DefaultKeepLogDays;  // 0 or less: every log is kept
};

}  // namespace portello
