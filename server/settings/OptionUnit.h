// TOption: where the lock-management software's settings file (Zarimo.ini) lies,
// kept in [DoorlockOption] ConfigFilePath of Option.ini beside the program, and
// where the record store lives, [DoorlockOption] RecordStore (StoreLocation.h;
// read only: it may hold a database password, which the program never writes).
#pragma once

#include <filesystem>
#include <string>

namespace portello {

class TOption {
public:
    explicit TOption(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

    // Reads ConfigFilePath and RecordStore; a missing file or key gives the empty text.
    void Load();
    // Writes ConfigFilePath; throws TIniWriteError when the file cannot be written.
    void Save() const;

    const std::filesystem::path FileName;  // full path of Option.ini
    std::string ConfigFilePath;             // UTF-8, at most 2047 characters
    std::string RecordStore;                // empty: Client.db beside the program
};

}  // namespace portello
