// A door lock's open-door log as the lock writes it onto a data card (and the
// collector hands it over): the image the encoder library loads into its
// collection buffer.
//
//   0..15     not interpreted by the library
//   16        header byte          17, 18  header pair bytes
//   19..255   not interpreted
//   256..     open-door records of 9 bytes, one after another, up to 200 slots
//             (the last one starts at 2,047 and ends at 2,055)
// A record: bytes 0-3 the lock's own bytes, 4 year - 2000, 5 kind (high nibble)
// and month (low nibble), 6 day, 7 hour, 8 minute, all binary. An erased slot has
// every bit set.
//
// The text form, one line each (blank lines and '#' comments ignored):
//   header HH HH HH                       header byte and pair, in hexadecimal
//   <kind> <yyyy-mm-dd> <hh:mm> <HHHHHHHH>  an opening: kind 0-15, date and time,
//                                         the four lock bytes in hexadecimal
//   empty                                 an erased slot (nine bytes FF)
//   zero                                  a slot of nine zero bytes
//   raw <nine bytes in hexadecimal>       a slot of any nine bytes
// Slots fill from offset 256 in the order given; the slots not given are erased.
// Fields may hold values a lock would never write (month 13, minute 60, kind 11),
// so damaged slots are written the way they look; each must fit its bits (year
// 2000-2255, month 0-15, day, hour and minute 0-255).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vt::dev {

inline constexpr std::size_t kLogHeaderByte = 16;
inline constexpr std::size_t kLogFirstSlot = 256;
inline constexpr std::size_t kLogSlotSize = 9;
inline constexpr std::size_t kLogSlots = 200;
inline constexpr std::size_t kLogImageSize = kLogFirstSlot + kLogSlots * kLogSlotSize;  // 2,056

class LockLogSyntaxError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LockLog {
    std::vector<uint8_t> image;  // kLogImageSize bytes
    std::size_t slots = 0;       // slots the text gave
};

// The image of a log in text form; throws LockLogSyntaxError naming the line.
LockLog ParseLockLog(std::string_view text);

// An example of the text form (for a person to start from).
std::string_view ExampleLockLog();

}  // namespace vt::dev
