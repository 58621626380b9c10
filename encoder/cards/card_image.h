// From card record to stored card image and back, for the technologies whose
// record check is tied to the first byte of the card identity (SLE4442, Mifare).
#pragma once

#include <array>
#include <cstdint>

namespace vt {

inline constexpr int kImageBytes = 48;  // bytes 0-27 protected, 28-31 plain, 32-47 extension
using CardImage = std::array<uint8_t, kImageBytes>;

// Completes the record (words 20-23 the system password, word 24 the kind code)
// and returns its image: the low bytes of words 0-47, the record check over
// bytes 0-24 tied to id0 in bytes 25-26, bytes 0-27 scrambled.
CardImage ProtectRecord(int16_t* record, const std::array<uint8_t, 4>& password, uint8_t kind, uint8_t id0);

// Unscrambles bytes 0-27 of an image read from a card and verifies its record
// check against id0. Bytes 25-26 then hold the CRC bytes. True when it verifies.
bool UnprotectImage(uint8_t* image, uint8_t id0);

}  // namespace vt
