// The settings of Portello's HTTPS API and front-desk page, [HttpApi] in
// Option.ini (read at start-up, like the listener's port):
//
//   Port=8443                    the HTTP listener's port; absent or 0: no listener
//   Address=                     the address it binds; empty: every address with a
//                                certificate, 127.0.0.1 without one
//   Certificate=/etc/portello/desk.crt   PEM certificate (chain) and private key:
//   PrivateKey=/etc/portello/desk.key    HTTPS. Without them the listener speaks
//                                plain HTTP, and only on a loopback address.
//   IdempotencyHours=24          how long the answer to a request with an
//                                Idempotency-Key is kept for its retries
//
// Relative file names are taken from the program folder. The admitted clients
// are the listener's: [SysOption] AllowedClients.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace portello {

struct THttpApiSettings {
    int32_t Port = 0;
    std::string Address;
    std::filesystem::path Certificate, PrivateKey;
    int32_t IdempotencyHours = 24;

    // Reads [HttpApi]; a missing file or key gives the defaults above, an
    // IdempotencyHours below 1 gives 1.
    static THttpApiSettings Load(const std::filesystem::path& optionIni);

    bool Enabled() const { return Port > 0; }
    bool Tls() const { return !Certificate.empty() || !PrivateKey.empty(); }
};

}  // namespace portello
