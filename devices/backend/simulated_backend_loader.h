// Where the simulated workstation's table comes from when the backend setting
// chooses it: its own shared object, libvantrel-sim.so.0, found the way the
// dynamic linker finds libraries (beside libvantrel.so in the build tree). A
// program that links it already (vtsim, the tests) gets the instance it has.
// nullptr, with the reason in error, when it cannot be had.
#pragma once

#include <string>

#include "backend/device_backend.h"

namespace vt::dev {

inline constexpr const char* kSimulatedBackendLibrary = "libvantrel-sim.so.0";
inline constexpr const char* kSimulatedBackendEntry = "vantrel_simulated_backend";
// Changes whenever DeviceBackend or an interface in it changes shape, so that a
// simulated workstation of another version is refused rather than misread.
inline constexpr int kDeviceBackendAbi = 1;
// The entry point: the table, or nullptr when abi is not the one it was built for.
using SimulatedBackendEntry = const DeviceBackend* (*)(int abi);

const DeviceBackend* LoadSimulatedBackend(std::string& error);

}  // namespace vt::dev
