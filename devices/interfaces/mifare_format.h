// What every side knows of a Mifare Classic 1K card's memory: its geometry, the
// block, key and UID types, and the transport configuration a card leaves the
// factory in. The drivers use it to lay out what they write; the chip model of
// the simulated workstation and the PC/SC readers use it too.
#pragma once

#include <array>
#include <cstdint>

namespace vt::dev {

inline constexpr int kMifareSectors = 16;
inline constexpr int kMifareBlocksPerSector = 4;
inline constexpr int kMifareBlocks = kMifareSectors * kMifareBlocksPerSector;
inline constexpr int kMifareBlockSize = 16;

using MifareBlock = std::array<uint8_t, kMifareBlockSize>;
using MifareKey = std::array<uint8_t, 6>;
// The card's four serial bytes; byte 0 is the first on the card and the least
// significant of the serial as the reader reports it.
using MifareUid = std::array<uint8_t, 4>;
using MifareMemory = std::array<MifareBlock, kMifareBlocks>;

enum class MifareKeyType { A, B };

// Access bytes 6..9 of a trailer in the transport configuration (byte 9 is the
// general purpose byte), and the key A and key B of a factory card.
inline constexpr std::array<uint8_t, 4> kTransportAccessBytes = {0xFF, 0x07, 0x80, 0x69};
inline constexpr MifareKey kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline constexpr int TrailerBlock(int sector) { return sector * kMifareBlocksPerSector + 3; }
inline constexpr bool IsTrailerBlock(int block) { return block % kMifareBlocksPerSector == 3; }

}  // namespace vt::dev
