// Handing out the collected log one open-door record at a time.
//
// A record, 9 bytes: 0-3 the lock's own bytes, 4 year - 2000, 5 kind (high
// nibble, an opening only when 2 to 10) and month (low nibble), 6 day, 7 hour,
// 8 minute, all binary. Empty and damaged slots are skipped without a word.
#pragma once

#include <cstdint>

namespace vt {

// The next valid record from the record cursor on: 1 with the outputs filled, or
// -7 when no valid record is left (and for ever after, until the next successful
// read). header: 1 word; headerPair: 6; kind: 1; when: 5 (year, month, day, hour,
// minute); lockBytes: 4. A slot skipped for its date has already written the
// outputs when the next one is examined.
int16_t NextOpenDoorRecord(int16_t* header, int16_t* headerPair, int16_t* kind, int16_t* when, int16_t* lockBytes);

}  // namespace vt
