#include "backend/simulated_backend_loader.h"

#include "backend/simulated_backend.h"

namespace vt::dev {

const DeviceBackend* LoadSimulatedBackend(std::string&) { return &SimulatedBackend(); }

}  // namespace vt::dev
