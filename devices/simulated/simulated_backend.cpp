// The simulated workstation as a device backend: its libraries, its bridges and
// its collector, one table.
#include "simulated/simulated_backend.h"

#include "backend/simulated_backend_loader.h"

#include "simulated/bridge/sim_bridges.h"
#include "simulated/contact/simulated_contact_reader.h"
#include "simulated/lockdev/simulated_lock_device.h"
#include "simulated/locklog/emulated_collector_link.h"
#include "simulated/mifare/simulated_rc500.h"
#include "simulated/onewire/simulated_onewire.h"

namespace vt::dev {

SimulatedRc500& SimulatedMifareReader() {
    static SimulatedRc500 library;
    return library;
}

SimulatedContactReader& SimulatedContactReaderLibrary() {
    static SimulatedContactReader library;
    return library;
}

SimulatedLockDevice& SimulatedLockDeviceLibrary() {
    static SimulatedLockDevice library;
    return library;
}

SimulatedOneWire& SimulatedOneWireLibrary() {
    static SimulatedOneWire library;
    return library;
}

const DeviceBackend& SimulatedBackend() {
    static const DeviceBackend table{
        "simulated",
        &SimulatedMifareReader(),
        &SimulatedContactReaderLibrary(),
        &SimulatedLockDeviceLibrary(),
        &SimulatedOneWireLibrary(),
        []() -> std::unique_ptr<UsbBridgeLibrary> { return std::make_unique<SimBridgeLibrary>(); },
        &OpenEmulatedCollectorLink,
    };
    return table;
}

}  // namespace vt::dev

// What the backend table looks up when it loads this shared object.
extern "C" __attribute__((visibility("default"))) const vt::dev::DeviceBackend* vantrel_simulated_backend(int abi) {
    return abi == vt::dev::kDeviceBackendAbi ? &vt::dev::SimulatedBackend() : nullptr;
}
