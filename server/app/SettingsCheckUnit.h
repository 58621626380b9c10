// What Portello checks of its settings before it starts. Each fault found is a
// TSettingsFault naming the file, the key and what is wrong:
//   Option.ini          missing, unreadable (no permission, no regular file, over
//                       1 MiB) or no settings file (a line that is neither a
//                       [section], a key=value line nor a comment);
//   ConfigFilePath      empty, or the Zarimo.ini it names missing, unreadable or
//                       no settings file;
//   RecordStore         naming no known store (a typo, "mysql: ...", a path);
//   the device backend  VANTREL_BACKEND or [Devices] Backend naming no backend,
//                       or the devices file there but unreadable or no settings
//                       file;
//   the site file       there but unreadable or no settings file (the library
//                       would write cards with the wrong constants).
// An unreachable database server is no settings fault: the outbox keeps the rows.
//
// And what is worth a warning at start, once each: the site constants are the
// compiled-in defaults (every installation without a site file shares them), the
// Zarimo.ini leaves the system password at the sample's default, every address
// may send requests (AllowedClients empty).
#pragma once

#include <string>
#include <vector>

#include "settings/ProgramFolderUnit.h"
#include "settings/SettingsFault.h"

namespace portello {

class TOption;

std::vector<TSettingsFault> CheckSettings(const TProgramFiles& files, const TEnvironment& environment);

std::vector<std::string> SettingsWarnings(const TProgramFiles& files, const TEnvironment& environment);

// The site file and the devices file the environment names (or the defaults).
std::filesystem::path SiteFileIn(const TEnvironment& environment);
std::filesystem::path DevicesFileIn(const TEnvironment& environment);

// "Mifare Classic cards, encoder on port 1" for the Zarimo.ini given.
std::string DescribeLockSettings(const std::filesystem::path& zarimoIni);

}  // namespace portello
