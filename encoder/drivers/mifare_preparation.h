// Preparing factory Mifare cards for this system and giving them back their
// factory key: the record sector's trailer, the prepared (empty) image and the
// block 2 data of a sector.
#pragma once

#include <array>
#include <cstdint>

#include "drivers/mifare_card_session.h"

namespace vt {

using SectorBlocks = std::array<std::array<uint8_t, 16>, 4>;

// The card password of preparation: bytes 0-1 given, bytes 2-3 the site's
// fixed card password bytes.
std::array<uint8_t, 4> PreparationPassword(uint8_t byte0, uint8_t byte1);

// Blocks 4s..4s+3 as preparing leaves them (key A and key B the sector key of
// this serial and card password), or restoring (both keys the transport key):
// the prepared image, the block 2 data and the trailer.
SectorBlocks PreparedSectorBlocks(const MifareUid& serial, const std::array<uint8_t, 4>& cardPassword,
                                  const std::array<uint8_t, 6>& data, bool factoryKeys);

// args: 11 words; [0] the sector (it becomes the session's Mifare sector
// whatever the result), [1..2] card password bytes 0-1, [5..10] six data bytes.
// PrepareMifareCard: 1, -1, -2, -4, -5, -14, or -16 when the card already opens
// with its sector key. RestoreMifareCard: 1, -1, -2, -4, -5, -14, or -17 when
// the card still opens with the transport key. One card session: the key the
// run writes with is tried first (a factory card for preparing, a prepared one
// for restoring opens at once); the other key only after a refusal, on the card
// activated again.
int16_t PrepareMifareCard(const int16_t* args);
int16_t RestoreMifareCard(const int16_t* args);

// Reads the serial of the card on the encoder at port (1 = COM1), without the
// session. io: 8 words out on success. 1 or -5.
int16_t ReadMifareSerial(int port, int16_t* io);

}  // namespace vt
