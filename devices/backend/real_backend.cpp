// The hardware backend: what this machine reaches each device through. Where no
// reader exists yet the "no reader" stand-ins answer "encoder unreachable".
#include "backend/absent_devices.h"
#include "backend/device_backend.h"
#include "bridge/sysfs_bridges.h"

namespace vt::dev {

const DeviceBackend& HardwareBackend() {
    static NoMifareReader mifare;       // Mifare reader
    static NoContactReader contact;     // SLE4442 and 24C64 contact reader
    static NoLockDevice lockDevice;     // T5557, AT88RF256, the lock device's EEPROM: no commodity reader
    static NoOneWireAdapter oneWire;    // touch-memory keys
    static const DeviceBackend table{
        "hardware", &mifare, &contact, &lockDevice, &oneWire,
        [] () -> std::unique_ptr<UsbBridgeLibrary> { return std::make_unique<SysfsBridgeLibrary>(); },
        nullptr,  // the collector: its port's serial node
    };
    return table;
}

}  // namespace vt::dev
