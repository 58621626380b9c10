// The device backend of this process: one table of the vendor library stand-ins
// (like a reader driver table), chosen once by the backend setting
// (backend_setting.h) and handed out by Rc500(), ContactReader(), LockDevice(),
// OneWire() and OpenUsbBridgeLibrary().
//
//   hardware   the real implementations (real_backend.cpp)
//   simulated  the simulated workstation, loaded from its own shared object
//              (libvantrel-sim.so.0) so that the library needs none of its code
//   (wrong)    nothing answers: every device reports itself absent, and the
//              reason goes once to standard error
#pragma once

#include <memory>

#include "interfaces/usb_bridge.h"
#include "interfaces/contact_reader_library.h"
#include "interfaces/lock_device_library.h"
#include "interfaces/rc500_library.h"
#include "interfaces/onewire_library.h"
#include "interfaces/byte_link.h"

namespace vt::dev {

struct DeviceBackend {
    const char* name;
    Rc500Library* rc500;
    ContactReaderLibrary* contactReader;
    // The card encoders' groups of the lock device library; its collector group
    // is carried by the backend table itself over collectorLink.
    LockDeviceEncoders* lockDevice;
    OneWireLibrary* oneWire;
    std::unique_ptr<UsbBridgeLibrary> (*openBridges)();
    // The backend's own collector on port, or nullptr: the port's serial node is
    // opened instead. Null when the backend has none.
    std::unique_ptr<ByteLink> (*collectorLink)(int port, int baud);
};

// The table in use (chosen on first use, kept for the life of the process).
const DeviceBackend& Backend();

// The table of real devices.
const DeviceBackend& HardwareBackend();
// The table in which no device answers.
const DeviceBackend& AbsentBackend();

// Whether the collector's serial link is open (tests check that every operation
// closes it).
bool CollectorPortOpen();

// Makes table the one in use (nullptr: the one the setting chooses). For tests
// that exercise a backend other than their process's.
void ReplaceBackendForTesting(const DeviceBackend* table);

}  // namespace vt::dev
