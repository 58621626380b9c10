// MF_EraseA1208Eep: wipes the EEPROM behind the Mifare lock device's M1 port on
// the session port (devices 0xA2, 0xA4, ... 0xAE, 256 bytes each) with zeros, 16
// bytes at a time, then resets the Mifare reader that shares the port.
#include "drivers/mifare_eeprom_erase.h"

#include <array>

#include "drivers/mifare_card_session.h"
#include "session/session.h"
#include "session/export_guard.h"
#include "vantrel.h"

namespace {

constexpr uint8_t kFirstDevice = 0xA2;
constexpr uint8_t kLastDevice = 0xAE;
constexpr uint8_t kLastPage = 0xF0;
constexpr int16_t kPageLength = 16;
constexpr int kTries = 3;

// Holds the M1 port open for the erase; closing it is followed by the Mifare
// reader reset, since the lock device library left the reader in its own state.
class M1Port {
public:
    M1Port(vt::dev::LockDeviceLibrary& lib, vt::dev::Rc500Library& reader) : lib_(lib), reader_(reader) {
        lib_.M1_OpenCommPort(vt::Session().port);
    }
    ~M1Port() {
        lib_.M1_CloseCommPort();
        // RC500_232_init(session port, 19200), then reset, close, exit.
        vt::MifareCardSession reset(vt::Session().port, reader_);
    }
    M1Port(const M1Port&) = delete;
    M1Port& operator=(const M1Port&) = delete;

private:
    vt::dev::LockDeviceLibrary& lib_;
    vt::dev::Rc500Library& reader_;
};

}  // namespace

namespace vt {

int16_t EraseM1Eeprom(dev::LockDeviceLibrary& lib, dev::Rc500Library& reader) {
    M1Port port(lib, reader);
    const std::array<uint8_t, kPageLength> zeros{};
    int16_t result = 0;
    uint8_t device = kFirstDevice;
    uint8_t address = 0;
    for (;;) {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            result = lib.M1_WrA1208EEP(device, address, kPageLength, zeros.data());
            if (result == 1) break;
        }
        if (result != 1) break;
        if (device == kLastDevice && address == kLastPage) break;
        address = static_cast<uint8_t>(address + kPageLength);
        if (address == 0) device = static_cast<uint8_t>(device + 2);
    }
    return result;
}

}  // namespace vt

vt_result MF_EraseA1208Eep(void) {
    return vt::Guarded(VT_ENCODER_CONN, [] { return vt::EraseM1Eeprom(vt::dev::LockDevice(), vt::dev::Rc500()); });
}
