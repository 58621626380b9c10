// Re-keying the session from a system card: the card carries the hotel's system
// password, which then replaces the one read from Zarimo.ini.
#pragma once

#include <cstdint>

namespace vt {

// Reads a card record (64 words) and the card identity (8 words).
using CardRecordReader = int16_t (*)(int16_t* identity, int16_t* record);

// Reads the card on the encoder with read (ReadSystemPas: the system card reader
// of the session technology's driver, card_drivers.h); when it is a system card,
// makes its password the session's and fills out (5 words): out[0..3] record
// words 10..13, out[4] record word 14. Results: 1; the reader's own failure; -3
// for a card that is not a system card. The password is unchanged on every
// failure.
int16_t ReadSystemCard(int16_t* out, CardRecordReader read);

}  // namespace vt
