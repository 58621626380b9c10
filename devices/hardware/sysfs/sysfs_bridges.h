// The USB serial bridges of this machine, found through sysfs.
//
// Every /sys/class/tty/<name>/device that leads to a USB device (the directory a
// few levels up that holds idVendor) is one bridge: its description is the USB
// device's "product", its serial number "serial" (empty when the device has
// none), vid and pid "idVendor" and "idProduct" (hexadecimal text), and its
// port the number of /dev/<name> (interfaces/port_numbers.h). Ttys outside that
// mapping are left out, since no port number could reach them. Bridges are
// indexed in the order of their tty names.
//
// The root is /sys, or the folder named by VANTREL_SYSFS_ROOT (tests build a fake
// tree there).
#pragma once

#include <filesystem>

#include "interfaces/usb_bridge.h"

namespace vt::dev {

std::filesystem::path SysfsRoot();

class SysfsBridgeLibrary : public SnapshotBridgeLibrary {
public:
    explicit SysfsBridgeLibrary(std::filesystem::path root = SysfsRoot()) : root_(std::move(root)) {}

    // The port of the bridge at index: sysfs links each tty to its own USB device,
    // so no lookup by identity is needed. (Bridges often share the factory serial
    // number, and identity records are where the desktop platform turns spaces of
    // the serial into underscores; neither concerns this backend.)
    int serialPortOf(uint32_t index, uint16_t vid, uint16_t pid, std::string_view serial) override;

    // The bridges as sysfs shows them now (for the probe).
    std::vector<BridgeInfo> list() { return enumerate(); }

protected:
    std::vector<BridgeInfo> enumerate() override;

private:
    std::filesystem::path root_;
};

}  // namespace vt::dev
