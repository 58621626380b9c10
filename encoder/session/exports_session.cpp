// The session exports: open the encoder session from Zarimo.ini, close it, and
// re-key it from a system card. No device is opened here; every card operation
// opens the encoder itself.
#include <cstring>
#include <string>

#include "cards/card_drivers.h"
#include "session/port_discovery.h"
#include "session/session.h"
#include "session/system_card.h"
#include "session/zarimo_settings.h"
#include "session/export_guard.h"
#include "vantrel.h"

namespace {

// The caller's buffer holds the settings path within its first 255 bytes.
constexpr std::size_t kPathBytes = 255;

// The technologies of the driver table; those with a card writer have a card driver.
bool isValidTechnology(int16_t code) { return vt::CardDriverOf(code) != nullptr; }

bool hasCardDriver(int16_t code) {
    const vt::CardTechnologyDriver* driver = vt::CardDriverOf(code);
    return driver && driver->write;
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
    return vt::Guarded(VT_ENCODER_CONN, [] { return vt::CloseCardTechnology(); });
}

// The busy cursor shown while a card is read means nothing for a library on a
// system without a window of its own: it is left out.
vt_result ReadSystemPas(int16_t* out) {
    if (out == nullptr) return VT_PARAMETER_INVALID;
    return vt::Guarded(VT_ENCODER_CONN, [&] { return vt::ReadSystemCard(out, &vt::ReadSystemCardRecord); });
}
