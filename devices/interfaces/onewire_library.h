// The 1-Wire library: what the encoder library calls to read the registration
// number of a touch-memory key held to a 1-Wire port adapter. Operations, argument
// order and results are those of the vendor's TMEX interface.
#pragma once

#include <cstdint>

namespace vt::dev {

// The 1-Wire Read ROM command (and the first keys' code for it), and the byte
// that gives a transmitting device eight read time slots.
inline constexpr uint8_t kReadRomCommand = 0x33;
inline constexpr uint8_t kReadRomCommandOld = 0x0F;
inline constexpr int16_t kReadTimeSlots = 0xFF;

class OneWireLibrary {
public:
    virtual ~OneWireLibrary() = default;

    // Starts a session on the adapter of the given port number and type. A session
    // handle; 0 or less: no session (adapter missing or busy).
    virtual int32_t TMExtendedStartSession(int16_t portNumber, int16_t portType, void* reserved) = 0;
    // 1 = the 1-Wire line is ready.
    virtual int16_t TMSetup(int32_t session) = 0;
    // Resets the line: 1 (or 2, alarming device) = a device answered with its
    // presence pulse; anything else: none.
    virtual int16_t TMTouchReset(int32_t session) = 0;
    // Sends a byte and returns the byte received in the same time slots (a device
    // that transmits pulls the line low where it sends a 0).
    virtual int16_t TMTouchByte(int32_t session, int16_t byte) = 0;
    virtual int16_t TMEndSession(int32_t session) = 0;
};

// The 1-Wire library of this process's device backend (backend/device_backend.h).
OneWireLibrary& OneWire();

}  // namespace vt::dev
