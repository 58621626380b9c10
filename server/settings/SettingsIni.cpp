#include "settings/SettingsIni.h"

#include "values/Conversions.h"

namespace portello {

namespace {
// Large enough for any line of a settings file; the character limit applies after.
constexpr std::size_t kReadBytes = 4 * TSettingsIni::MaxTextCharacters;
}  // namespace

TIniWriteError::TIniWriteError(const std::filesystem::path& file)
    : std::runtime_error("Unable to write to " + file.string()) {}

std::string TSettingsIni::ReadText(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    return TruncateCharacters(Reading().readString(section, key, defaultValue, kReadBytes), MaxTextCharacters);
}

int32_t TSettingsIni::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    return IntegerOrDefault(Reading().readString(section, key, "", kReadBytes), defaultValue);
}

bool TSettingsIni::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::optional<std::string> UnreadableSettingsLine(const std::filesystem::path& file) {
    const vt::ini::FileState state = vt::ini::probe(file);
    if (state == vt::ini::FileState::Read || state == vt::ini::FileState::Missing) return std::nullopt;
    return "Settings file " + file.string() + " not read (" + std::string(vt::ini::describe(state)) +
           "): its defaults apply";
}

const vt::ini::IniReading& TSettingsIni::Reading() const {
    if (!reading_) reading_.emplace(ini_.path());
    return *reading_;
}

void TSettingsIni::WriteText(std::string_view section, std::string_view key, std::string_view value) const {
    reading_.reset();
    if (!ini_.writeString(section, key, value)) throw TIniWriteError(ini_.path());
}

void TSettingsIni::WriteInteger(std::string_view section, std::string_view key, int32_t value) const {
    WriteText(section, key, std::to_string(value));
}

void TSettingsIni::WriteBool(std::string_view section, std::string_view key, bool value) const {
    WriteText(section, key, value ? "1" : "0");
}

}  // namespace portello
