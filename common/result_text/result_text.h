// The texts of the library's result codes. The lock-management installation keeps
// one text per result code in Db/EncodeMsg.ini beside each program, section
// "2052", under a key named for the code; both programs show those texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt {

// The Db/EncodeMsg.ini key of a result code: "rlOK" for 1, "rlCardPlace" …
// "rlThisIsNewCard" for -1 … -17, "rlUnKnown" for any other code.
const char* ResultKey(std::int16_t code);

// The file that holds the texts, below a program folder.
std::filesystem::path EncodeMsgIniPath(const std::filesystem::path& programFolder);

// The text stored for code in the file (UTF-8), or "" when the file or key is missing.
std::string ReadResultText(const std::filesystem::path& encodeMsgIni, std::int16_t code);

}  // namespace vt
