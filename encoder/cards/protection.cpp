#include "cards/protection.h"

#include <array>

#include "cards/site_constants.h"

namespace vt {

Crc16Bytes Crc16Modbus(const uint8_t* bytes, std::size_t length) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

uint8_t Crc8Maxim(const uint8_t* bytes, std::size_t length) {
    uint8_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1;
    }
    return crc;
}

namespace {

// Rotates the bit string of the buffer (MSB of byte 0 first) toward its beginning
// by r bits (0 < r < 8); the bits leaving byte 0 re-enter at the end of the last byte.
void rotateTowardStart(uint8_t* b, std::size_t n, unsigned r) {
    if (n == 0) return;
    uint8_t first = b[0];
    for (std::size_t i = 0; i + 1 < n; ++i)
        b[i] = static_cast<uint8_t>((b[i] << r) | (b[i + 1] >> (8 - r)));
    b[n - 1] = static_cast<uint8_t>((b[n - 1] << r) | (first >> (8 - r)));
}

// The inverse: toward the end; the low r bits of the last byte become the top of byte 0.
void rotateTowardEnd(uint8_t* b, std::size_t n, unsigned r) {
    if (n == 0) return;
    uint8_t last = b[n - 1];
    for (std::size_t i = n - 1; i > 0; --i)
        b[i] = static_cast<uint8_t>((b[i] >> r) | (b[i - 1] << (8 - r)));
    b[0] = static_cast<uint8_t>((b[0] >> r) | (last << (8 - r)));
}

}  // namespace

void ScrambleImage(uint8_t* image, std::size_t length) {
    const SiteConstants& s = Site();
    for (std::size_t i = 0; i < s.scramblePrefixLength && i < length; ++i) image[i] ^= s.scramblePrefixMask;
    rotateTowardStart(image, length, s.scrambleRotation);
    for (std::size_t i = 0; i < length; ++i) image[i] ^= s.scrambleImageMask;
}

void UnscrambleImage(uint8_t* image, std::size_t length) {
    const SiteConstants& s = Site();
    for (std::size_t i = 0; i < length; ++i) image[i] ^= s.scrambleImageMask;
    rotateTowardEnd(image, length, s.scrambleRotation);
    for (std::size_t i = 0; i < s.scramblePrefixLength && i < length; ++i) image[i] ^= s.scramblePrefixMask;
}

void SetRecordCheck(uint8_t* image, uint8_t id0) {
    Crc16Bytes crc = Crc16Modbus(image, 25);
    image[25] = crc.low ^ id0;
    image[26] = crc.high ^ id0 ^ Site().checkMask;
}

bool VerifyRecordCheck(uint8_t* image, uint8_t id0) {
    image[25] ^= id0;
    image[26] ^= Site().checkMask ^ id0;
    Crc16Bytes crc = Crc16Modbus(image, 27);
    return crc.low == 0 && crc.high == 0;
}

void SetT5557RecordCheck(uint8_t* image) { image[27] = Crc16Modbus(image, 27).low; }

bool VerifyT5557RecordCheck(const uint8_t* image) { return Crc16Modbus(image, 27).low == image[27]; }

}  // namespace vt
