// The SLE4442 contact card driver: writes, reads and clears the card record of an
// SLE4442 card in the contact reader on the session port.
//
// Card memory used: addresses 32..59 hold the scrambled protected part of the card
// image (image bytes 0..27); 60..62 the contact card identity and 63 its CRC-8,
// written when the card was prepared and never by this library. Every operation
// reads 32..63 once, in one read, and writes only 32..59: the empty check, the
// identity, the PSC and the clear of one operation all use that one read. A card
// opens for writing with its PSC, derived from its identity and the site's PSC
// constant (the reader library reads the card's error counter before it presents
// one).
//
// Every operation opens the reader, works and releases it before returning; the
// reader handle is library-wide (the 24C64 data card reader shares it) and is 0
// between calls.
#pragma once

#include <cstdint>

namespace vt {

// The contact reader handle: 0 when no reader is open.
int32_t& ContactReaderHandle();

// Opens the reader on the session port and checks that it answers: 1, or -2.
// The handle stays set even when the reader does not answer: close it with IcClose.
int16_t IcOpen();

// Releases the reader when its handle is open: 1, and the handle is 0
// afterwards; -6 when no reader is open.
int16_t IcClose();

// Completes the record (64 words; words 20..24 are set here) as a card of the
// given kind and writes it. identity: 4 words out (the card's identity bytes and
// their check byte), reported before the PSC is presented. Results: 1; -2 no
// reader; -1 card memory unreadable; -3 identity check byte wrong; -13 card not
// empty (system cards, kind 1, skip that check); -14 PSC refused; -5 write failed.
int16_t IcWriteRecord(int16_t* identity, int16_t* record, uint8_t kind);

// Reads and verifies the card record: words 0..31 (28..31 the contact card
// identity). Results: 1; -2 no reader; -1 card memory unreadable; -3 the record
// check fails.
int16_t IcReadRecord(int16_t* record);

// Writes the empty card image: 99, 2 .. 16, the previous bytes 16..24, a fresh
// record check and the previous byte 27. identity: 4 words out. Results: 1; -2 no
// reader; -6 identity unreadable or its check byte wrong; -14 PSC refused (or the
// card unreadable at that step); -5 read or write failed.
int16_t IcClearCard(int16_t* identity);

// The steps the operations share, on the open reader. IcReadCard reads card
// addresses 32..63 into the operation's buffer (false: no reader open, or the
// card unreadable); the others look at what it read.
bool IcReadCard();
// Card empty: 20; not empty -13; identity check byte wrong -3.
int16_t IcCheckEmpty();
// identity (4 words out): 1; check byte wrong -3.
int16_t IcReadIdentity(int16_t* identity);
// Presents the card's PSC: 1; identity check byte wrong -3; PSC refused -14.
int16_t IcVerifyPsc();

}  // namespace vt
