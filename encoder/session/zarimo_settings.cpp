#include "session/zarimo_settings.h"

#include <string>

#include "ini/ini_file.h"

namespace vt::zarimo {
namespace {

// The character at index i as the settings reader sees it: a C string, so the
// position just past the text holds its terminating zero.
int charAt(std::string_view value, std::size_t i) {
    return i < value.size() ? static_cast<unsigned char>(value[i]) : 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool parsePass(std::string_view value, std::array<uint8_t, 4>& out) {
    if (value.size() < 8) return false;
    std::array<uint8_t, 4> bytes{};
    for (std::size_t pair = 0; pair < 4; ++pair) {
        int hi = hexDigit(value[2 * pair]);
        int lo = hexDigit(value[2 * pair + 1]);
        if (hi < 0 || lo < 0) return false;
        // Reverse order: the first pair of digits is byte 3.
        bytes[3 - pair] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out = bytes;
    return true;
}

}  // namespace

uint8_t PortFromCommProt(std::string_view value) { return static_cast<uint8_t>(charAt(value, 0) - 47); }

int16_t TechnologyFromLockType(std::string_view value) { return static_cast<int16_t>(charAt(value, 0) - 47); }

uint8_t SectorFromText(std::string_view value) {
    int first = charAt(value, 0) - 48;
    if (value.size() >= 2) return static_cast<uint8_t>(first * 10 + (charAt(value, 1) - 48));
    return static_cast<uint8_t>(first);
}

std::array<uint8_t, 4> PasswordFromPass(std::string_view value) {
    std::array<uint8_t, 4> out{};
    if (!parsePass(value, out)) parsePass(kDefaultPass, out);
    return out;
}

std::string SettingsFile::read(std::string_view section, std::string_view key, std::string_view def) const {
    return ini_.readString(section, key, def, kValueLength);
}

uint8_t SettingsFile::port() const { return PortFromCommProt(read("Config", "CommProt", kDefaultCommProt)); }

std::array<uint8_t, 4> SettingsFile::password() const {
    return PasswordFromPass(read("SystemInfo", "Pass", kDefaultPass));
}

int16_t SettingsFile::technology() const {
    return TechnologyFromLockType(read("Config", "LockType", kDefaultLockType));
}

uint8_t SettingsFile::sector() const { return SectorFromText(read("Config", "Sector", kDefaultSector)); }

}  // namespace vt::zarimo
