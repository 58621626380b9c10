// The lock device library: what the encoder library calls to reach the TEMIC
// encoder (T5557 cards), the AT88RF256 and Mifare data card readers, the EEPROM
// behind the Mifare lock device's M1 port, and the hand-held collector's serial
// link. Operations, argument order and results are those of the vendor's library
// (16-bit results; what counts as success is given per operation). Each group is
// used open, work, close within one call of the encoder library.
//
// A backend supplies the encoders' groups (LockDeviceEncoders); the collector's
// serial link is the same real code on every backend (backend/device_backend.h),
// whatever stands at the other end of the line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt::dev {

// Size of the collection buffer that the data card and collector reads fill.
inline constexpr std::size_t kCollectionBufferSize = 2600;

// Command57's modes and AT88RF256_12_Beep's kinds, as the vendor's library
// numbers them.
inline constexpr int16_t kCommand57Read = 3;
inline constexpr int16_t kCommand57Write = 2;
inline constexpr int16_t kBeepShort = 3;   // success
inline constexpr int16_t kBeepLong = 12;   // failure

class LockDeviceEncoders {
public:
    virtual ~LockDeviceEncoders() = default;

    // --- TEMIC encoder (T5557 cards)
    // Opens the encoder's port, port index portIndex (0 = COM1). 0 = open; any
    // other value is a failure the encoder library hands on as its result.
    virtual int16_t InitCommDev(int16_t portIndex) = 0;
    // 1 = the T5557 reader answered; version receives 16 bytes of version text.
    virtual int16_t T57_GetRdVer(uint8_t* version) = 0;
    // One block command on the card: mode kCommand57Read reads block (1..7) into
    // data, kCommand57Write writes data into it. password: the card's 4-byte password. page selects the
    // T5557 page (0: the data blocks); lockBit non-zero locks the block written.
    // 0 = done.
    virtual int16_t Command57(int16_t page, int16_t reserved, const uint8_t* password, int16_t lockBit,
                              int16_t mode, int16_t block, uint8_t* data) = 0;
    // Closes what InitCommDev opened (the port argument is informative only).
    virtual int16_t CloseCommDev(int16_t port) = 0;
    // Beeps the open encoder: kBeepShort (success) or kBeepLong (failure).
    virtual int16_t AT88RF256_12_Beep(int16_t kind) = 0;

    // --- AT88RF256 data cards (on the TEMIC encoder)
    virtual int16_t AT88RF256_12_OpenCommPort(int16_t port) = 0;
    // 1 = a data card was read into the collection buffer.
    virtual int16_t AT88RF256_12_ReadDataCard(uint8_t* buffer) = 0;
    virtual int16_t AT88RF256_12_CloseCommPort() = 0;

    // --- Mifare lock device's M1 port (port: 1 = COM1)
    virtual int16_t M1_OpenCommPort(int16_t port) = 0;
    // 1 = a Mifare data card was read into the collection buffer.
    virtual int16_t M1_ReadDataCard(uint8_t* buffer) = 0;
    // Writes length (up to 16) bytes into the EEPROM device selected by device
    // (0xA2, 0xA4, ... 0xAE) at address, within one 16-byte page. 1 = written.
    virtual int16_t M1_WrA1208EEP(uint8_t device, uint8_t address, int16_t length, const uint8_t* data) = 0;
    virtual int16_t M1_CloseCommPort() = 0;
};

class LockDeviceLibrary : public LockDeviceEncoders {
public:
    // --- hand-held collector's serial link (port: 1 = COM1)
    virtual int16_t OpenPort(int16_t port, int32_t baud) = 0;
    // 1 = count bytes were sent.
    virtual int16_t SendData(const uint8_t* data, int16_t count) = 0;
    // 1 = a byte has arrived.
    virtual int16_t WaitForCommRxd() = 0;
    // Takes the byte that arrived; returns it.
    virtual int16_t ReceiveOneByte(uint8_t* byte) = 0;
    // Receives the collector's open-door log into the collection buffer.
    virtual int16_t PDA_RcvOpenDoorData(uint8_t* buffer) = 0;
    virtual int16_t ClosePort() = 0;
};

// The lock device library of this process's device backend (backend/device_backend.h).
LockDeviceLibrary& LockDevice();

}  // namespace vt::dev
