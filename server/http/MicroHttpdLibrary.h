// The HTTP server library, loaded when the HTTP listener first starts.
//
// libmicrohttpd brings GnuTLS and its chain (p11-kit, nettle, gmp, libtasn1,
// libidn2 ...): a few MiB of every Portello's memory, though most installations
// never name an HTTP port. So it is not linked: the listener loads it by its
// soname, the way the record store loads the PostgreSQL client, and calls it
// through the table below. The entries take their types from the library's own
// header, so a call that does not fit the library does not compile.
#pragma once

#include <microhttpd.h>

#include <string>

namespace portello {

struct TMicroHttpd {
    decltype(&MHD_start_daemon) StartDaemon;
    decltype(&MHD_stop_daemon) StopDaemon;
    decltype(&MHD_is_feature_supported) IsFeatureSupported;
    decltype(&MHD_get_connection_values) GetConnectionValues;
    decltype(&MHD_get_connection_info) GetConnectionInfo;
    decltype(&MHD_create_response_from_buffer) CreateResponseFromBuffer;
    decltype(&MHD_add_response_header) AddResponseHeader;
    decltype(&MHD_queue_response) QueueResponse;
    decltype(&MHD_destroy_response) DestroyResponse;
};

// The library's table, loaded on the first call and kept until the process
// ends; nullptr, with the reason in error, when it cannot be loaded or lacks a
// function.
const TMicroHttpd* LoadMicroHttpd(std::string& error);

}  // namespace portello
