// Byte strings as hexadecimal text: how the device documents store memory
// contents, so a person can read and edit them in the device folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::dev {

// Upper-case hexadecimal, two digits per byte, no separators.
std::string ToHex(std::span<const uint8_t> bytes);

// Parses hexadecimal text (either case; blanks, ':' and '-' between byte pairs
// are ignored). nullopt when the text holds anything else or an odd digit count.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

}  // namespace vt::dev
