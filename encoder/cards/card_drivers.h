// The card record I/O of each card technology. The builders, ReadCard,
// ClearCardData and ReadSystemPas dispatch here on the session's card technology.
#pragma once

#include <cstdint>

namespace vt {

inline constexpr int kRecordWords = 64;
inline constexpr int kIdentityWords = 8;

// Completes the record (64 words; words 20..24 and the check are set here) as a
// card of the given kind and writes it with the writer of the session's technology.
// identity: 8 words out. -9 when the technology has no writer.
int16_t WriteCardRecord(int16_t* identity, int16_t* record, uint8_t kind);

// Reads and verifies the card's record (64 words out) with the reader of the
// session's technology. identity (8 words) is filled by the readers that report
// it themselves (Mifare). -9 when the technology has no reader.
int16_t ReadCardRecord(int16_t* identity, int16_t* record);

// Writes the empty card image with the clear operation of the session's
// technology. identity: 8 words out where the technology reports one.
// -8 for technologies 1 and 4, -9 for invalid ones.
int16_t ClearCard(int16_t* identity);

}  // namespace vt
