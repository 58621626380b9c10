// `portello --check`: whether an installation can serve, for an administrator
// or a monitoring system, one line per item and the exit status 0 (every item
// well) or 1:
//
//   settings: ok, ...            the check of SettingsCheckUnit.h (one line per fault)
//   server: running (pid N), ... what a running server published (ServiceStatusUnit.h):
//                                cards issued and failures today; or "not running"
//   record store: ok, ...        the store opens (a connection of the check's own)
//   encoder: ok, ...             the encoder of Zarimo.ini answers: said by the running
//                                server's last card operation, or asked by the check
//                                itself when no server runs (it reads the card on the
//                                encoder; a read changes nothing)
//   outbox: ok, 0 rows waiting   no record store write waits for the store
//
// The check reads the program folder; run it as the service's user (or root).
#pragma once

#include <filesystem>
#include <ostream>

#include "adapters/PortelloUnit.h"
#include "settings/ProgramFolderUnit.h"

namespace portello {

// Writes the lines to out; answers the exit status.
int RunHealthCheck(const std::filesystem::path& folder, const TEnvironment& environment, std::ostream& out,
                   TVantrelExports exports = {});

}  // namespace portello
