// Loading settings into the hand-held collector: its clock and a room number.
// Each sends one command frame and waits for the collector's acknowledgement,
// sending the same frame up to three times.
#pragma once

#include <cstdint>

#include "interfaces/lock_device_library.h"

namespace vt {

// dateTime: 6 words, the full year (2000-2099) then the five further date and
// time fields in the order the collector takes them. Word 0 becomes year - 2000
// once the collector is found and its port open. Sends 53 08 00 02, the six
// fields as BCD bytes, the checksum, pausing 1 ms after each byte. 1 when
// accepted; -12 when the collector is absent or never accepts; a SendData failure
// unchanged.
int16_t SetCollectorClock(int16_t* dateTime, dev::LockDeviceLibrary& lib = dev::LockDevice());

// room: 10 words, the low byte of each sent in order: 53 0C 00 03, the ten bytes,
// the checksum. Results as SetCollectorClock.
int16_t SetCollectorRoom(const int16_t* room, dev::LockDeviceLibrary& lib = dev::LockDevice());

// The BCD byte of v: (v div 10) x 16 + (v mod 10), kept to 8 bits.
uint8_t BcdByte(int v);

}  // namespace vt
