// TOption: where the lock-management software's settings file (Zarimo.ini) lies,
// kept in [DoorlockOption] ConfigFilePath of Option.ini beside the program.
#pragma once

#include <filesystem>
#include <string>

namespace portello {

class TOption {
public:
    explicit TOption(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

    // Reads ConfigFilePath; a missing file or key gives the empty text.
    void Load();
    // Writes ConfigFilePath; throws TIniWriteError when the file cannot be written.
    void Save() const;

    const std::filesystem::path FileName;  // full path of Option.ini
    std::string ConfigFilePath;             // UTF-8, at most 2047 characters
};

}  // namespace portello
