#include "SettingsIni.h"

#include "Conversions.h"

namespace portello {

namespace {
// Large enough for any line of a settings file; the character limit applies after.
constexpr std::size_t kReadBytes = 4 * TSettingsIni::MaxTextCharacters;
}  // namespace

TIniWriteError::TIniWriteError(const std::filesystem::path& file)
    : std::runtime_error("Unable to write to " + file.string()) {}

std::string TSettingsIni::ReadText(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    return TruncateCharacters(ini_.readString(section, key, defaultValue, kReadBytes), MaxTextCharacters);
}

int32_t TSettingsIni::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    return IntegerOrDefault(ini_.readString(section, key, "", kReadBytes), defaultValue);
}

bool TSettingsIni::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TSettingsIni::WriteText(std::string_view section, std::string_view key, std::string_view value) const {
    if (!ini_.writeString(section, key, value)) throw TIniWriteError(ini_.path());
}

void TSettingsIni::WriteInteger(std::string_view section, std::string_view key, int32_t value) const {
    WriteText(section, key, std::to_string(value));
}

void TSettingsIni::WriteBool(std::string_view section, std::string_view key, bool value) const {
    WriteText(section, key, value ? "1" : "0");
}

}  // namespace portello
