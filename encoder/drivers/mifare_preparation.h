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

// M1EncryptCard_fx and M1RestoreCard_fx (arguments and results in vantrel.h).
// One card session: the key the run writes with is tried first (a factory card
// for preparing, a prepared one for restoring opens at once); the other key
// only after a refusal, on the card activated again.
int16_t PrepareMifareCard(const int16_t* args);
int16_t RestoreMifareCard(const int16_t* args);

// M1_ReadSn: the serial of the card on the encoder at port (1 = COM1), without
// the session. io: 8 words out on success.
int16_t ReadMifareSerial(int port, int16_t* io);

}  // namespace vt
