// Which devices the encoder library drives: the card readers, lock device and
// 1-Wire adapter of this machine ("hardware"), or the simulated workstation
// ("simulated"). The library, Portello, Demora, locklog and vtsim all read the
// choice here, so it means the same to every program.
//
// The choice, first found wins:
//   1. the environment variable VANTREL_BACKEND;
//   2. [Devices] Backend in the devices file: /etc/vantrel/devices.ini, or the
//      file named by VANTREL_DEVICES_FILE;
//   3. hardware.
// Values: "hardware" or "simulated", letter case ignored. Anything else is an
// error, never a quiet fallback: no backend is chosen and no device answers. So
// is a devices file that is there but cannot be read (no permission, no regular
// file, too large) or is no settings file (a line that is neither a [section],
// a key=value line nor a comment): it may hold a choice that would be missed.
//
// The simulated workstation keeps its state in the device folder:
// VANTREL_DEVICE_DIR, else $XDG_STATE_HOME/vantrel/workstation, else
// $HOME/.local/state/vantrel/workstation. The special folder ":memory:" keeps it
// in the process's memory instead (benchmarks and load tests: nothing is shared
// with other processes, nothing touches the disk).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "backend/devices_file.h"

namespace vt::dev {

enum class BackendKind { Hardware, Simulated };

inline constexpr const char* kBackendVariable = "VANTREL_BACKEND";
inline constexpr const char* kInMemoryDeviceFolder = ":memory:";

struct BackendChoice {
    std::optional<BackendKind> kind;  // nothing: the setting is wrong (see error)
    std::string origin;               // where the choice came from, for messages
    std::string error;                // why no backend is chosen
};

// Reads the setting afresh (the library reads it once per process).
BackendChoice ReadBackendChoice();
// The same from given values: the variable's value (empty: not set) and the
// devices file.
BackendChoice ReadBackendChoice(const std::string& variable, const std::filesystem::path& devicesFile);


// "hardware" or "simulated".
const char* BackendName(BackendKind kind);

// The device folder of the simulated workstation (see above); ":memory:" when
// the in-memory workstation is chosen.
std::filesystem::path DeviceFolderSetting();
bool InMemoryDeviceFolder();

// One line for people (Portello's window and standard error, the tools): which
// backend, and what it reaches each card technology through.
std::string DescribeBackend(const BackendChoice& choice);

}  // namespace vt::dev
