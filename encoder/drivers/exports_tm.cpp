// TM_ReadSn: reads the registration number of a touch-memory key held to a 1-Wire
// port adapter, through the 1-Wire library. Independent of the card technology.
#include <cstdint>

#include "cards/protection.h"
#include "interfaces/onewire_library.h"
#include "session/export_guard.h"
#include "vantrel.h"

namespace {

constexpr int kAttempts = 10;
constexpr int16_t kPortType = 1;
constexpr int kRomLength = 8;

// The library-wide touch-memory values: the port of the last call and the handle
// of the last session (kept after the session ends until the next one starts).
int16_t tmPortNumber = -1;
int32_t tmSessionHandle = 0;

vt::dev::OneWireLibrary& oneWire() { return vt::dev::OneWire(); }

// One Read ROM exchange into data (8 words): 1, -2 (no session or line not ready)
// or -1 (no device answered the reset).
int16_t readRom(int16_t* data) {
    if (tmSessionHandle <= 0) return VT_ENCODER_CONN;
    if (oneWire().TMSetup(tmSessionHandle) != 1) return VT_ENCODER_CONN;
    int16_t presence = oneWire().TMTouchReset(tmSessionHandle);
    if (presence != 1 && presence != 2) return VT_CARD_PLACE;
    oneWire().TMTouchByte(tmSessionHandle, vt::dev::kReadRomCommand);
    for (int i = 0; i < kRomLength; ++i) data[i] = oneWire().TMTouchByte(tmSessionHandle, vt::dev::kReadTimeSlots);
    return VT_OK;
}

bool romCheckHolds(const int16_t* data) {
    uint8_t rom[kRomLength];
    for (int i = 0; i < kRomLength; ++i) rom[i] = static_cast<uint8_t>(data[i] & 0xFF);
    return vt::Crc8Maxim(rom, kRomLength - 1) == rom[kRomLength - 1];
}

}  // namespace

namespace {

vt_result readSerial(int16_t *data) {
    // The port is taken once: a failed attempt may overwrite data[0].
    tmPortNumber = data[0];
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        tmSessionHandle = oneWire().TMExtendedStartSession(tmPortNumber, kPortType, nullptr);
        int16_t r = readRom(data);
        oneWire().TMEndSession(tmSessionHandle);
        if (r == VT_OK && romCheckHolds(data)) return VT_OK;
    }
    return VT_READ_WRITE_ERROR;
}

}  // namespace

vt_result TM_ReadSn(int16_t *data) {
    return vt::Guarded(VT_ENCODER_CONN, [&] { return readSerial(data); });
}
