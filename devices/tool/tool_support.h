// Small helpers shared by the vtsim commands of the contact reader, the TEMIC
// encoder, the 1-Wire adapter and the lock device EEPROM: argument parsing and
// printing a decoded card record.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace vt::tool {

// A decimal number within [lo, hi].
std::optional<int> ParseInt(const std::string& text, int lo, int hi);
// A serial port: a number 1..255 (1 = COM1) or a device node.
std::optional<int> ParsePort(const std::string& text);
// "3 (/dev/ttyS2)".
std::string PortText(int port);

// The record (verified, unscrambled) as ReadCard would report it; hasExtension
// tells whether the technology stores bytes 32..47.
void PrintDecodedRecord(std::ostream& out, const int16_t* record, bool hasExtension);

}  // namespace vt::tool
