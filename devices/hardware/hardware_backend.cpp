// The hardware backend: what this machine reaches each device through.
//   Mifare reader          a PC/SC contactless reader (hardware/pcsc/pcsc_rc500.h)
//   SLE4442 / 24C64        a PC/SC reader with memory-card support (hardware/pcsc/pcsc_contact_reader.h)
//   touch-memory keys      the kernel's 1-Wire bus (hardware/w1/w1_onewire.h)
//   USB bridges            their sysfs nodes; the collector its port's serial node
// The lock device (T5557, AT88RF256, its EEPROM) has no commodity reader: its
// stand-in answers "encoder unreachable".
#include "backend/absent_devices.h"
#include "backend/device_backend.h"
#include "hardware/sysfs/sysfs_bridges.h"
#include "hardware/w1/w1_onewire.h"
#include "hardware/pcsc/pcsc_contact_reader.h"
#include "hardware/pcsc/pcsc_rc500.h"

namespace vt::dev {

const DeviceBackend& HardwareBackend() {
    static PcscRc500 mifare;
    static PcscContactReader contact;
    static NoLockDevice lockDevice;
    static W1OneWire oneWire;
    static const DeviceBackend table{
        "hardware", &mifare, &contact, &lockDevice, &oneWire,
        [] () -> std::unique_ptr<UsbBridgeLibrary> { return std::make_unique<SysfsBridgeLibrary>(); },
        nullptr,
    };
    return table;
}

}  // namespace vt::dev
