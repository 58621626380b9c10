// Protection of the card image: the CRCs, the record checks and the scramble of
// the protected part (image bytes 0..27). The same primitives serve the extension
// check, the Mifare sector key, the contact card identity and the touch-memory
// serial check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt {

inline constexpr std::size_t kProtectedLength = 28;  // image bytes 0..27

struct Crc16Bytes {
    uint8_t low;
    uint8_t high;
};

// CRC-16/MODBUS (register 0xFFFF, reflected polynomial 0xA001, no final XOR).
// Stored low byte first, so the CRC over data + its own two bytes is 0, 0.
Crc16Bytes Crc16Modbus(const uint8_t* bytes, std::size_t length);

// CRC-8/MAXIM, the 1-Wire CRC (reflected 0x8C, register 0, no final XOR).
uint8_t Crc8Maxim(const uint8_t* bytes, std::size_t length);

// Scramble / unscramble the protected part in place (length is always 28; shorter
// buffers are handled as the same algorithm over their length).
void ScrambleImage(uint8_t* image, std::size_t length);
void UnscrambleImage(uint8_t* image, std::size_t length);

// Record check of SLE4442 and Mifare images: bytes 25, 26 from the CRC over
// bytes 0..24, tied to the first identity byte id0.
void SetRecordCheck(uint8_t* image, uint8_t id0);
// Turns bytes 25, 26 back into the CRC bytes and checks them; true when the image
// verifies. The image keeps the CRC bytes at 25, 26 afterwards either way.
bool VerifyRecordCheck(uint8_t* image, uint8_t id0);

// Record check of T5557 images: byte 27 = low byte of the CRC over bytes 0..26.
void SetT5557RecordCheck(uint8_t* image);
bool VerifyT5557RecordCheck(const uint8_t* image);

}  // namespace vt
