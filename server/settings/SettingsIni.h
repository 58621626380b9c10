// Typed access to Portello's INI files (Option.ini) on the shared INI module:
// texts of at most 2047 characters, integers in decimal or hexadecimal, booleans
// stored as integers. The file is read once, at the first read, for all the
// reads of one TSettingsIni; every write replaces it whole. Nothing stays open
// between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The log line for a settings file that is there but cannot be read (no regular
// file, over 1 MiB, no permission), whose defaults therefore apply; nothing for a
// readable or a missing file. Looks at the file without reading it.
std::optional<std::string> UnreadableSettingsLine(const std::filesystem::path& file);

class TSettingsIni {
public:
    static constexpr std::size_t MaxTextCharacters = 2047;

    explicit TSettingsIni(std::filesystem::path fileName) : ini_(std::move(fileName)) {}

    // What reading the file found (an unreadable file reads as a missing one).
    vt::ini::FileState State() const { return Reading().state(); }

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
    const vt::ini::IniReading& Reading() const;

    vt::ini::IniFile ini_;
    mutable std::optional<vt::ini::IniReading> reading_;  // read at the first read, dropped by a write
};

}  // namespace portello
