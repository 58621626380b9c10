// Where the simulated workstation's table comes from when the backend setting
// chooses it: nullptr, with the reason in error, when it cannot be had.
#pragma once

#include <string>

#include "backend/device_backend.h"

namespace vt::dev {

const DeviceBackend* LoadSimulatedBackend(std::string& error);

}  // namespace vt::dev
