#include "backend/simulated_backend_loader.h"

#include <dlfcn.h>

#include <filesystem>

namespace vt::dev {
namespace {

// The folder of the object this code is part of: libvantrel.so, or a program
// that links the device code itself.
std::filesystem::path OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadSimulatedBackend), &info) == 0 || !info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

// The simulated workstation's object: the one this process has loaded already
// (vtsim, the tests link it), else the one beside this library (the build tree,
// and an installation, where both lie in the library folder), else wherever the
// dynamic linker finds it. The folder is looked at by hand rather than through
// a run path, which a sanitizer's interposed dlopen would not honour.
void* OpenSimulatedBackendLibrary() {
    if (void* loaded = ::dlopen(kSimulatedBackendLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) return loaded;
    std::error_code ec;
    const std::filesystem::path beside = OwnFolder() / kSimulatedBackendLibrary;
    if (beside.is_absolute() && std::filesystem::exists(beside, ec))
        if (void* library = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    return ::dlopen(kSimulatedBackendLibrary, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

const DeviceBackend* LoadSimulatedBackend(std::string& error) {
    void* library = OpenSimulatedBackendLibrary();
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
