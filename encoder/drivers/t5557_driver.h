// The T5557 card driver: writes, reads and clears the card record of a T5557 card
// on the TEMIC encoder, through the lock device library.
//
// Card layout: data blocks 1..7, four bytes each, hold the scrambled protected
// part of the card image (block b: image bytes 4(b-1) .. 4(b-1)+3); block 0 is
// never touched. Image bytes 25 and 26 are the card's identity, read from the card
// and written back unchanged; byte 27 is the record check. Every block command
// carries the site's T5557 password.
//
// Every operation opens the encoder's device and closes it before returning. The
// writer and the reader recover from an encoder that does not answer on the
// session port through port discovery (adopting a TEMIC or Mifare lock device's
// port for good); the clear does not.
#pragma once

#include <cstdint>

namespace vt {

// The results of the three operations are those vantrel.h lists for T5557
// under the builders, ReadCard and ClearCardData.

// Completes the record as a card of the given kind and writes it, then reads it
// back. identity: 4 words out (bytes 25, 26 of the card's image, then 0, 0). The
// encoder beeps short on success, long on every failure.
int16_t T57WriteRecord(int16_t* identity, int16_t* record, uint8_t kind);

// Reads and verifies the card record: words 0..27 (28..31 untouched). No beep.
int16_t T57ReadRecord(int16_t* record);

// Writes the empty card image: 99, 2 .. 16, the previous bytes 16..26 (system
// password, kind, identity), a fresh check. System cards are never cleared.
// identity: not used. No port discovery, no beep.
int16_t T57ClearCard(int16_t* identity);

}  // namespace vt
