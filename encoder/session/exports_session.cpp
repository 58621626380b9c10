// The session exports: open the encoder session from Zarimo.ini, close it, and
// re-key it from a system card. No device is opened here; every card operation
// opens the encoder itself.
#include <cstring>
#include <string>

#include "cards/card_drivers.h"
#include "drivers/sle4442_driver.h"
#include "session/port_discovery.h"
#include "session/session.h"
#include "session/system_card.h"
#include "session/zarimo_settings.h"
#include "session/export_guard.h"
#include "vantrel.h"

namespace {

// The caller's buffer holds the settings path within its first 255 bytes.
constexpr std::size_t kPathBytes = 255;

bool isValidTechnology(int16_t code) { return code >= vt::kTechNone1 && code <= vt::kTechMifare; }

bool hasCardDriver(int16_t code) {
    return code == vt::kTechSle4442 || code == vt::kTechT5557 || code == vt::kTechMifare;
}

// The steps EncodeInit and EncodeInit_M1 share. Returns false when the card
// technology code is out of range: the session keeps that code, and the sector is
// not read.
bool openSession(char* buffer) {
    vt::EncoderSession& session = vt::Session();
    // Copy at most 255 bytes, stopping at the terminator, so a short buffer holding
    // a short path is never read past its end.
    std::string path(buffer, strnlen(buffer, kPathBytes));
    vt::zarimo::SettingsFile settings(path);

    // A lock device found behind a USB bridge wins over the configured port.
    if (!vt::AdoptDiscoveredLockDevicePort()) session.port = settings.port();
    buffer[1] = static_cast<char>(session.port);

    session.systemPassword = settings.password();
    session.technology = settings.technology();
    if (session.technology > vt::kTechMifare || session.technology < 0) return false;
    session.mifareSector = settings.sector();
    return true;
}

}  // namespace

vt_result EncodeInit(char* buffer) {
    if (buffer == nullptr) return VT_PARAMETER_INVALID;
    return vt::Guarded(VT_PARAMETER_INVALID, [&]() -> vt_result {
        if (!openSession(buffer)) return VT_PARAMETER_INVALID;
        return isValidTechnology(vt::Session().technology) ? VT_OK : VT_PARAMETER_INVALID;
    });
}

vt_result EncodeInit_M1(char* buffer) {
    if (buffer == nullptr) return VT_PARAMETER_INVALID;
    return vt::Guarded(VT_PARAMETER_INVALID, [&]() -> vt_result {
        if (!openSession(buffer)) return VT_PARAMETER_INVALID;
        return hasCardDriver(vt::Session().technology) ? VT_OK : VT_PARAMETER_INVALID;
    });
}

vt_result EncodeExit(void) {
    switch (vt::Session().technology) {
        case vt::kTechSle4442:
            return vt::Guarded(VT_ENCODER_CONN, [] { return vt::IcClose(); });
        case vt::kTechT5557:
        case vt::kTechMifare:
            return VT_OK;
        case vt::kTechNone1:
        case vt::kTechNone4:
            return VT_PARAMETER_INVALID;
        default:
            return VT_NOT_SUPPORTED;
    }
}

// The busy cursor shown while a card is read means nothing for a library on a
// system without a window of its own: it is left out.
vt_result ReadSystemPas(int16_t* out) {
    if (out == nullptr) return VT_PARAMETER_INVALID;
    return vt::Guarded(VT_ENCODER_CONN, [&] { return vt::ReadSystemCard(out, &vt::ReadCardRecord); });
}
