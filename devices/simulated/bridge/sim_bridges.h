// The USB bridges attached to the simulated workstation.
//
// Document "bridges" in the device folder, the bridges in index order:
//   {"bridges": [{"description": "Mifare Card Lock Device", "serial": "VT0001",
//                 "vid": 4292, "pid": 60000, "port": 3, "answers": true}, ...]}
// vid and pid are numbers; port is the serial port number the bridge appears on
// (1 = COM1, see interfaces/port_numbers.h); "answers": false makes the bridge fail
// to open. An entry that lacks a field or has one of the wrong type is counted
// but fails to open, as a damaged bridge would.
//
// The system keeps a bridge's port under its device instance, named from the
// vendor ID, product ID and serial number; device instance names cannot hold
// spaces, so every space of the serial becomes an underscore there ("AB 12" is
// found as ...\AB_12_00), and names compare ignoring letter case. Two bridges
// whose serials differ only that way share one instance, and the first one's port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interfaces/usb_bridge.h"
#include "simulated/workstation/device_folder.h"

namespace vt::dev {

inline constexpr std::string_view kBridgesDocument = "bridges";

// The identity the bridges of the encoders carry unless told otherwise.
inline constexpr uint16_t kDefaultBridgeVid = 0x10C4;
inline constexpr uint16_t kDefaultBridgePid = 0xEA60;

// The attached bridges, in index order (throws DeviceFolderError when the
// document is damaged).
std::vector<BridgeInfo> AttachedBridges(const DeviceFolder& folder);

// Attaches a bridge after the others. An empty serial gets the next free one
// ("VT0001", ...). Returns the serial; throws std::invalid_argument when a bridge
// with that serial is attached already.
std::string AttachBridge(const DeviceFolder& folder, BridgeInfo bridge);

// Detaches the bridge with this serial; false when there is none.
bool DetachBridge(const DeviceFolder& folder, std::string_view serial);

// The name under which the system keeps a bridge's port parameters.
std::string DeviceInstanceKey(uint16_t vid, uint16_t pid, std::string_view serial);

class SimBridgeLibrary : public SnapshotBridgeLibrary {
public:
    explicit SimBridgeLibrary(std::filesystem::path folder = DefaultDeviceFolderPath()) : folder_(std::move(folder)) {}

    // Looks the port up by device instance (vid, pid, serial), as the system
    // does; the index plays no part.
    int serialPortOf(uint32_t index, uint16_t vid, uint16_t pid, std::string_view serial) override;

protected:
    std::vector<BridgeInfo> enumerate() override;

private:
    std::filesystem::path folder_;  // opened when the bridges are counted
};

}  // namespace vt::dev
