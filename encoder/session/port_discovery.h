// Encoder port discovery: finds the first known device attached through a USB
// serial bridge (by the bridge's product description) and the serial port it is
// reached on.
#pragma once

#include <cstdint>
#include <string>

namespace vt {

// Product descriptions, in the order discovery searches them.
inline constexpr const char* kDescDataPick = "USB Data Pick Device";
inline constexpr const char* kDescMifareLock = "Mifare Card Lock Device";
inline constexpr const char* kDescTemicLock = "TEMIC Card Lock Device";

// Searches the description list in order. On success returns 1, sets the
// session's discovered port and, when description is given, stores the entry
// found. Returns -2 when no entry has an attached device (the discovered port
// keeps its earlier value).
int16_t EncoderPortDiscovery(std::string* description = nullptr);

// The serial port number of the first attached bridge whose product description
// equals the given one ignoring letter case, or -1.
int BridgePortLookup(const std::string& description);

// Runs discovery; when the first attached device is a Mifare or TEMIC lock
// device, the session port becomes the low byte of the discovered port (for good)
// and the result is true. Used by the operations that recover from an encoder
// that does not answer on the configured port.
bool AdoptDiscoveredLockDevicePort();

}  // namespace vt
