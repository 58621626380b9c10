#include "result_text/result_text.h"

#include <array>

#include "ini/ini_file.h"

namespace vt {

namespace {

// Index i holds the key of result code -i (index 0: code 1).
constexpr std::array<const char*, 18> kKeys = {
    "rlOK",
    "rlCardPlace",
    "rlMakeCardMachineConn",
    "rlCardUseForSys",
    "rlCardTypeError",
    "rlReadWriteError",
    "rlComProtOpenError",
    "rlDataCardReadOver",
    "rlParameterInvalid",
    "rlNonSupportDoing",
    "rlOtherError",
    "rlPortUseingError",
    "rlCorrespondenceError",
    "rlCardNotEmpty",
    "rlPassError",
    "rlOperationFailure",
    "rlTheCardHasBeenEncrypt",
    "rlThisIsNewCard",
};

constexpr const char* kSection = "2052";
// The longest text the platform's INI reading returned into its fixed buffer.
constexpr std::size_t kMaxTextLength = 2047;

}  // namespace

const char* ResultKey(std::int16_t code) {
    if (code == 1) return kKeys[0];
    if (code < 0 && -code < static_cast<int>(kKeys.size())) return kKeys[static_cast<std::size_t>(-code)];
    return "rlUnKnown";
}

std::filesystem::path EncodeMsgIniPath(const std::filesystem::path& programFolder) {
    return programFolder / "Db" / "EncodeMsg.ini";
}

std::string ReadResultText(const std::filesystem::path& encodeMsgIni, std::int16_t code) {
    return ini::IniFile(encodeMsgIni).readString(kSection, ResultKey(code), "", kMaxTextLength);
}

}  // namespace vt
