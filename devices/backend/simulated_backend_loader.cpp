#include "backend/simulated_backend_loader.h"

#include <dlfcn.h>

namespace vt::dev {

const DeviceBackend* LoadSimulatedBackend(std::string& error) {
    void* library = ::dlopen(kSimulatedBackendLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        error = why ? why : std::string("cannot load ") + kSimulatedBackendLibrary;
        return nullptr;
    }
    auto entry = reinterpret_cast<SimulatedBackendEntry>(::dlsym(library, kSimulatedBackendEntry));
    const DeviceBackend* table = entry ? entry(kDeviceBackendAbi) : nullptr;
    if (!table) {
        error = std::string(kSimulatedBackendLibrary) + " is not the simulated workstation of this library's version";
        ::dlclose(library);
        return nullptr;
    }
    return table;  // stays loaded: the table is in use until the process ends
}

}  // namespace vt::dev
