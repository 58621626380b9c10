#include "http/MicroHttpdLibrary.h"

#include <dlfcn.h>

namespace portello {

namespace {

struct TLoaded {
    TMicroHttpd Table{};
    std::string Error;  // empty when the table is whole
};

// Sets entry to the library's function of that name; the first one missing is
// the error.
template <typename Function>
void Resolve(void* library, const char* name, Function& entry, std::string& error) {
    entry = reinterpret_cast<Function>(::dlsym(library, name));
    if (!entry && error.empty()) error = std::string(VANTREL_MICROHTTPD_SONAME " has no ") + name;
}

TLoaded Load() {
    TLoaded loaded;
    // RTLD_LOCAL: its names (and GnuTLS's) stay out of the process's namespace.
    void* library = ::dlopen(VANTREL_MICROHTTPD_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        loaded.Error = why ? why : "cannot load " VANTREL_MICROHTTPD_SONAME;
        return loaded;
    }
    TMicroHttpd& t = loaded.Table;
    std::string& e = loaded.Error;
    Resolve(library, "MHD_start_daemon", t.StartDaemon, e);
    Resolve(library, "MHD_stop_daemon", t.StopDaemon, e);
    Resolve(library, "MHD_is_feature_supported", t.IsFeatureSupported, e);
    Resolve(library, "MHD_get_connection_values", t.GetConnectionValues, e);
    Resolve(library, "MHD_get_connection_info", t.GetConnectionInfo, e);
    Resolve(library, "MHD_create_response_from_buffer", t.CreateResponseFromBuffer, e);
    Resolve(library, "MHD_add_response_header", t.AddResponseHeader, e);
    Resolve(library, "MHD_queue_response", t.QueueResponse, e);
    Resolve(library, "MHD_destroy_response", t.DestroyResponse, e);
    if (!e.empty()) ::dlclose(library);
    return loaded;  // a whole table stays loaded: daemons may run until the process ends
}

}  // namespace

const TMicroHttpd* LoadMicroHttpd(std::string& error) {
    static const TLoaded loaded = Load();  // once, and safely from any thread
    if (!loaded.Error.empty()) {
        error = loaded.Error;
        return nullptr;
    }
    return &loaded.Table;
}

}  // namespace portello
