// The Mifare reader library: the reader module on a serial port that the Mifare
// card path drives. One interface with the library's operations, arguments in
// the library's order; every result is a byte and 0 means success.
//
// A card session runs: RC500_232_init, RC500_232_config, RC500_232_request,
// RC500_232_anticoll, RC500_232_select, RC500_232_authkey, block reads or
// writes, RC500_232_alarm after a successful write, then RC500_232_reset,
// RC500_232_close, RC500_232_exit. The library holds one port open at a time.
#pragma once

#include <cstdint>

namespace vt::dev {

// Failure results of this stand-in (any non-zero byte is a failure to callers).
enum Rc500Status : uint8_t {
    kRc500Ok = 0,
    kRc500NoCard = 1,        // no card answered, or the card left the field
    kRc500AuthFailed = 2,    // the card refused the key
    kRc500AccessDenied = 3,  // the access conditions refuse the block operation
    kRc500Transfer = 4,      // the transfer to or from the card failed
    kRc500NoReader = 5,      // port not open, or no reader answers on it
    kRc500PortBusy = 6,      // another process has the port open
    kRc500BadArgument = 7,   // block, sector, mode or baud rate out of range
};

// Authentication modes of RC500_232_authkey.
inline constexpr uint8_t kRc500KeyA = 0;
inline constexpr uint8_t kRc500KeyB = 4;

// Request modes of RC500_232_request.
inline constexpr uint8_t kRc500RequestIdle = 0;  // only cards that are not halted
inline constexpr uint8_t kRc500RequestAll = 1;   // halted cards too

class Rc500Library {
public:
    virtual ~Rc500Library() = default;

    // Opens serial port `port` (1 = COM1) at `baud`.
    virtual uint8_t RC500_232_init(int port, long baud) = 0;
    // Wakes the reader on the open port and switches its field on: 0 = ready.
    virtual uint8_t RC500_232_config() = 0;
    // Asks the field for a card; tagType receives the card's 2-byte answer (4 bytes).
    virtual uint8_t RC500_232_request(uint8_t mode, uint8_t* tagType) = 0;
    // Singles out one card; serial receives its serial, serial byte 0 least significant.
    virtual uint8_t RC500_232_anticoll(uint8_t bitCount, uint32_t* serial) = 0;
    // Selects the card with this serial; size receives its answer (4 bytes).
    virtual uint8_t RC500_232_select(uint32_t serial, uint8_t* size) = 0;
    // Authenticates sector with the 6-byte key (mode kRc500KeyA or kRc500KeyB).
    virtual uint8_t RC500_232_authkey(uint8_t mode, uint8_t sector, const uint8_t* key) = 0;
    // Reads block (sector x 4 + 0..3) into 16 bytes.
    virtual uint8_t RC500_232_read(uint8_t block, uint8_t* data) = 0;
    // Writes 16 bytes to block.
    virtual uint8_t RC500_232_write(uint8_t block, const uint8_t* data) = 0;
    // The encoder's signal to the user (beep and light).
    virtual uint8_t RC500_232_alarm(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
    // Switches the field off and on again: the card loses its state.
    virtual uint8_t RC500_232_reset(uint8_t milliseconds) = 0;
    // Puts the reader to rest; the port stays open (RC500_232_config may follow).
    virtual uint8_t RC500_232_close() = 0;
    // Releases the port.
    virtual uint8_t RC500_232_exit() = 0;
};

// The reader library of this process's device backend (backend/device_backend.h).
Rc500Library& Rc500();

}  // namespace vt::dev
