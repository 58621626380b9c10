// The card record on a Mifare Classic card: laid on the session's Mifare sector
// (block 4s image bytes 0-15, block 4s+1 bytes 16-31, block 4s+2 the extension,
// bytes 32-47; the trailer 4s+3 is never touched here), read back and verified,
// and cleared. The sector opens with a key derived from the card serial and the
// system password.
#pragma once

#include <array>
#include <cstdint>

#include "cards/card_image.h"
#include "drivers/mifare_card_session.h"

namespace vt {

// The sector key of a card: from serial bytes 0-2 and 0, and system password
// bytes 2 and 3 (bytes 0 and 1 do not enter it), with the site's key mask and
// key rotation.
MifareKey DeriveSectorKey(const MifareUid& serial, const std::array<uint8_t, 4>& password);

// Reads and verifies the record of the session's Mifare sector. The serial goes
// to identity (8 words) as soon as the card is selected; record (64 words) gets
// image bytes 0-47 (words 25-26 the CRC bytes) and zeros beyond.
// 1, -1 no card, -2 no encoder, -3 not verified, -4 select failed, -14 key
// refused, -5 read failed.
int16_t MifareReadRecord(int16_t* identity, int16_t* record);

// Turns the image read from blocks 4s..4s+2 into the record the reader hands
// out: unscrambled, its record check verified against serial byte 0 (words 25-26
// then the CRC bytes), zeros beyond word 47. 1, or -3 when it does not verify.
int16_t RecordFromSectorImage(CardImage image, uint8_t serial0, int16_t* record);

// 20 when the card on the encoder holds the empty image, -13 when it holds a
// record, otherwise the reader's failure.
int16_t MifareCheckCardEmpty();

// Writes the record (64 words; words 20-24 are completed here and words 0-31
// overwritten with the stored bytes) as a card of the given kind, on an empty
// card only, in one card session: the sector is opened, read and checked empty,
// then written. identity: 8 words out once the card is found empty. 1, -13 card
// not empty (nothing written, identity untouched), -2, -1, -4, -14, -3 (the
// sector holds no record of this system), -5 (blocks already written stay
// written).
int16_t MifareWriteRecord(int16_t* identity, int16_t* record, uint8_t kind);

// Writes the empty card image onto a card whose record verifies, in one card
// session: the record read and checked is the one overwritten. identity: 8
// words out. 1, -4 for a system card, the reader's failure, or -5.
int16_t MifareClearRecord(int16_t* identity);

// The images this library lays on a record sector besides records: blocks
// 4s, 4s+1, 4s+2 as 48 bytes.
// The empty card image, tied to serial byte 0.
CardImage MifareEmptyImage(uint8_t serial0);
// What preparing a card writes: an empty image carrying the card password, and
// in block 4s+2 the six data bytes, their sum and bytes 7-15 of block 4s.
CardImage MifarePreparedImage(uint8_t serial0, const std::array<uint8_t, 4>& cardPassword,
                              const std::array<uint8_t, 6>& data);

}  // namespace vt
