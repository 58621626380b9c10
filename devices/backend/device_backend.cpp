#include "backend/device_backend.h"

#include <cstdio>

#include "backend/absent_devices.h"
#include "backend/backend_setting.h"
#include "backend/simulated_backend_loader.h"

namespace vt::dev {
namespace {

const DeviceBackend* replaced = nullptr;

// The library never logs; a backend that cannot be had is the exception, told
// once, since otherwise every card operation would only answer "unreachable".
void tellOnce(const std::string& text) { std::fprintf(stderr, "vantrel: %s\n", text.c_str()); }

const DeviceBackend& choose() {
    BackendChoice choice = ReadBackendChoice();
    if (!choice.kind) {
        tellOnce(choice.error);
        return AbsentBackend();
    }
    if (*choice.kind == BackendKind::Hardware) return HardwareBackend();
    std::string error;
    if (const DeviceBackend* sim = LoadSimulatedBackend(error)) return *sim;
    tellOnce("the simulated workstation was chosen (" + choice.origin + ") but cannot be loaded: " + error +
             "; no device answers");
    return AbsentBackend();
}

}  // namespace

const DeviceBackend& Backend() {
    if (replaced) return *replaced;
    static const DeviceBackend& chosen = choose();
    return chosen;
}

void ReplaceBackendForTesting(const DeviceBackend* table) { replaced = table; }

const DeviceBackend& AbsentBackend() {
    static NoMifareReader mifare;
    static NoContactReader contact;
    static NoLockDevice lockDevice;
    static NoOneWireAdapter oneWire;
    static const DeviceBackend table{
        "none", &mifare, &contact, &lockDevice, &oneWire,
        []() -> std::unique_ptr<UsbBridgeLibrary> { return std::make_unique<NoBridges>(); },
        nullptr,
    };
    return table;
}

Rc500Library& Rc500() { return *Backend().rc500; }
ContactReaderLibrary& ContactReader() { return *Backend().contactReader; }
OneWireLibrary& OneWire() { return *Backend().oneWire; }
std::unique_ptr<UsbBridgeLibrary> OpenUsbBridgeLibrary() { return Backend().openBridges(); }

}  // namespace vt::dev
