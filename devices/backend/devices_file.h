// The devices file: the machine's settings of the device side, read by the
// backend setting ([Devices] Backend) and the PC/SC readers ([Reader profiles]).
// /etc/vantrel/devices.ini, or the file named by VANTREL_DEVICES_FILE.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace vt::dev {

inline constexpr const char* kDevicesFileVariable = "VANTREL_DEVICES_FILE";
inline constexpr const char* kDefaultDevicesFile = "/etc/vantrel/devices.ini";

inline std::filesystem::path DevicesFile() {
    const char* named = std::getenv(kDevicesFileVariable);
    return named && *named ? named : kDefaultDevicesFile;
}

}  // namespace vt::dev
