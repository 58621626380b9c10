// Typed access to Portello's INI files (Option.ini) on the shared INI module:
// texts of at most 2047 characters, integers in decimal or hexadecimal, booleans
// stored as integers. Every read opens the file afresh and every write replaces
// it whole, so nothing stays open between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ini/ini_file.h"

namespace portello {

// Raised by a write that did not reach the file; the message is "Unable to write
// to " and the file name, which the dialogs show as it is.
class TIniWriteError : public std::runtime_error {
public:
    explicit TIniWriteError(const std::filesystem::path& file);
};

class TSettingsIni {
public:
    static constexpr std::size_t MaxTextCharacters = 2047;

    explicit TSettingsIni(std::filesystem::path fileName) : ini_(std::move(fileName)) {}

    std::string ReadText(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Decimal, or hexadecimal with 0x/0X/$; an absent key or another text gives the default.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // An integer as above (default 0 = false); any other value than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Each throws TIniWriteError when the file could not be written.
    void WriteText(std::string_view section, std::string_view key, std::string_view value) const;
    void WriteInteger(std::string_view section, std::string_view key, int32_t value) const;
    void WriteBool(std::string_view section, std::string_view key, bool value) const;

private:
    vt::ini::IniFile ini_;
};

}  // namespace portello
