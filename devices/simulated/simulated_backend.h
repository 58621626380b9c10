// The simulated workstation's device backend and its libraries (one instance of
// each per process: tests reach them here to check that nothing stays open).
#pragma once

#include "backend/device_backend.h"

namespace vt::dev {

class SimulatedRc500;
class SimulatedContactReader;
class SimulatedLockDevice;
class SimulatedOneWire;

const DeviceBackend& SimulatedBackend();

SimulatedRc500& SimulatedMifareReader();
SimulatedContactReader& SimulatedContactReaderLibrary();
SimulatedLockDevice& SimulatedLockDeviceLibrary();
SimulatedOneWire& SimulatedOneWireLibrary();

}  // namespace vt::dev
