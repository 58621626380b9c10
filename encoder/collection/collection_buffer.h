// The collected lock log: the library-wide collection buffer that the data card
// and collector readers fill, the record cursor that ReadOneOpenDoorRecord moves
// along it, and the header values taken at each successful read. They live as
// long as the library is loaded; EncodeExit leaves them alone.
//
// Buffer layout (the data card image, whatever the source):
//   16        header byte, returned with every record
//   17, 18    header pair bytes, returned with every record
//   256..     open-door records of 9 bytes; a record is examined while its offset
//             is below 2,048 (the last one starts at 2,047 and ends at 2,055)
// Bytes beyond what a reader delivered keep their earlier contents.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "interfaces/lock_device_library.h"

namespace vt {

inline constexpr int16_t kFirstRecordOffset = 256;
inline constexpr int16_t kRecordLimit = 2048;  // records start below this offset
inline constexpr int16_t kRecordSize = 9;

struct CollectionState {
    std::array<uint8_t, dev::kCollectionBufferSize> buffer{};
    int16_t cursor = 0;                  // offset of the next record to examine
    uint16_t headerByte = 0;             // buffer byte 16 at the last successful read
    std::array<uint16_t, 6> headerPair{};  // words 0, 1: buffer bytes 17, 18; 2..5 always 0
};

CollectionState& Collection();

// The completion step of every successful read: the cursor to the first record,
// the header values from the buffer.
void CompleteCollection();

// Back to the initial state (tests only: a loaded library never does).
void ResetCollectionForTesting();

}  // namespace vt
