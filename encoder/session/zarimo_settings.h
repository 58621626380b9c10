// Zarimo.ini, the lock-management software's settings file, as the encoder
// session reads it. Every value is read as text of at most 31 characters, and a
// missing file or key gives the default below. The conversions are those the
// lock-management software itself applies, character arithmetic included, so that
// both read one file the same way; they do not range-check (the session does what
// checking it needs).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "ini/ini_file.h"

namespace vt::zarimo {

inline constexpr std::size_t kValueLength = 31;

// Defaults for missing keys.
inline constexpr std::string_view kDefaultCommProt = "0";
inline constexpr std::string_view kDefaultPass = "7D2B94E6";
inline constexpr std::string_view kDefaultLockType = "1";
inline constexpr std::string_view kDefaultSector = "1";

// [Config] CommProt: character code of the first character minus 47, so digit 0
// is port 1 (COM1). An empty value counts its terminating zero as the character.
uint8_t PortFromCommProt(std::string_view value);

// [Config] LockType: character code of the first character minus 47 (digit 0 is
// card technology code 1). Not range-checked here.
int16_t TechnologyFromLockType(std::string_view value);

// [Config] Sector: two characters as a two-digit number, one as a digit; later
// characters are ignored. Not range-checked ("123" is 12).
uint8_t SectorFromText(std::string_view value);

// [SystemInfo] Pass: the first 8 characters as four hexadecimal byte pairs, stored
// in reverse order (the last pair becomes byte 0). A value whose first 8
// characters are not all hexadecimal digits (either letter case) is treated as
// missing: the password comes from the default.
std::array<uint8_t, 4> PasswordFromPass(std::string_view value);

// The settings file, read once (bounded, as every settings file: a path that is
// no regular file or a file over 1 MiB reads as a missing file). Each reader
// converts only its own key, so the session can stop part way as its rules require.
class SettingsFile {
public:
    explicit SettingsFile(const std::filesystem::path& path) : ini_(path) {}

    uint8_t port() const;
    std::array<uint8_t, 4> password() const;
    int16_t technology() const;
    uint8_t sector() const;

private:
    std::string read(std::string_view section, std::string_view key, std::string_view defaultValue) const;

    ini::IniReading ini_;
};

}  // namespace vt::zarimo
