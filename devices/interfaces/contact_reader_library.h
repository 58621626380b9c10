// The contact IC card reader library: what the encoder library calls to reach an
// SLE4442 card (and, for lock logs, a 24C64 memory card) in the contact reader on a
// serial port. Operations, argument order and results are those of the vendor's
// library: 16-bit results with 0 meaning success, except ic_init, which returns a
// device handle (0: the reader cannot be opened).
#pragma once

#include <cstdint>

namespace vt::dev {

class ContactReaderLibrary {
public:
    virtual ~ContactReaderLibrary() = default;

    // Opens the reader on port index portIndex (0 = COM1) at the given baud rate.
    virtual int32_t ic_init(int16_t portIndex, int32_t baud) = 0;
    // 0 = the reader answers; status receives 1 when a card is inserted, else 0.
    virtual int16_t get_status(int32_t handle, int16_t* status) = 0;
    // SLE4442 main memory: read length bytes from address into buffer.
    virtual int16_t srd_4442(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) = 0;
    // SLE4442 main memory: write length bytes at address (needs the PSC accepted).
    virtual int16_t swr_4442(int32_t handle, int16_t address, int16_t length, const uint8_t* buffer) = 0;
    // Presents the PSC (length 3); 0 = accepted, the card is open for writing.
    virtual int16_t csc_4442(int32_t handle, int16_t length, const uint8_t* psc) = 0;
    // Beeps for the given time (in units of 10 ms).
    virtual int16_t dv_beep(int32_t handle, int16_t time) = 0;
    // Releases the reader.
    virtual int16_t ic_exit(int32_t handle) = 0;
    // 0 = the card in the reader is a 24C64 memory card.
    virtual int16_t chk_24c64(int32_t handle) = 0;
    // 24C64 memory: read length bytes from address into buffer.
    virtual int16_t srd_24c64(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) = 0;
};

// The contact reader library of this process's device backend (backend/device_backend.h).
ContactReaderLibrary& ContactReader();

}  // namespace vt::dev
