// The texts of the encoder library's result codes, as the programs show them:
// each code has a key ("rlOK", "rlCardPlace", … "rlThisIsNewCard", any other code
// "rlUnKnown") whose text stands in section "2052" of Db/EncodeMsg.ini in the
// program's folder. That file belongs to the lock-management installation; the
// programs only read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt {

// The key of a result; only the low 16 bits of the value count, taken as signed.
std::string_view ResultTextKey(int32_t result);

// The text of a result from the given EncodeMsg.ini; a missing file, section or
// key gives the empty text.
std::string ResultText(const std::filesystem::path& encodeMsgIni, int32_t result);

}  // namespace vt
