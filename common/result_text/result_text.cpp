#include "result_text/result_text.h"

#include <array>

#include "ini/ini_file.h"

namespace vt {

std::string_view ResultTextKey(int32_t result) {
    // Index i holds the key of code -i (index 0 unused: code 0 is unknown).
    static constexpr std::array<std::string_view, 18> kFailureKeys = {
        "rlUnKnown",          "rlCardPlace",          "rlMakeCardMachineConn",   "rlCardUseForSys",
        "rlCardTypeError",    "rlReadWriteError",     "rlComProtOpenError",      "rlDataCardReadOver",
        "rlParameterInvalid", "rlNonSupportDoing",    "rlOtherError",            "rlPortUseingError",
        "rlCorrespondenceError", "rlCardNotEmpty",    "rlPassError",             "rlOperationFailure",
        "rlTheCardHasBeenEncrypt", "rlThisIsNewCard"};
    const int16_t code = static_cast<int16_t>(static_cast<uint16_t>(result & 0xFFFF));
    if (code == 1) return "rlOK";
    if (code < 0 && -code < static_cast<int>(kFailureKeys.size())) return kFailureKeys[static_cast<std::size_t>(-code)];
    return "rlUnKnown";
}

std::string ResultText(const std::filesystem::path& encodeMsgIni, int32_t result) {
    // The texts are short; 2047 bytes is the longest value the programs ever read.
    return ini::IniFile(encodeMsgIni).readString("2052", ResultTextKey(result), "", 2047);
}

}  // namespace vt
