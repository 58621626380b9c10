// vtsim bridge: attach, detach and list the USB bridges of the simulated
// workstation.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "bridge/sim_bridges.h"
#include "serial/port_numbers.h"
#include "command.h"
#include "workstation/device_folder.h"

namespace {

constexpr const char* kUsage =
    "usage: vtsim bridge list\n"
    "       vtsim bridge attach <description> <port> [--serial S] [--vid HEX] [--pid HEX] [--silent]\n"
    "       vtsim bridge detach <serial> | --all\n"
    "\n"
    "  <port>    the serial port the bridge appears on: a number (1 = COM1 = /dev/ttyS0,\n"
    "            100 = /dev/ttyUSB0, 200 = /dev/ttyACM0) or a device node such as /dev/ttyUSB0\n"
    "  --serial  the bridge's serial number (default: the next free VT0001, VT0002, ...)\n"
    "  --vid, --pid  USB vendor and product ID in hexadecimal (default 10c4, ea60)\n"
    "  --silent  the bridge is listed but does not answer when opened\n"
    "Bridges are searched in the order they were attached.\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

std::optional<int> parsePort(const std::string& text) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size()) {
        if (n >= 1 && n <= 255) return n;
        return std::nullopt;
    }
    return vt::dev::PortOfDeviceNode(text);
}

std::optional<uint16_t> parseHex16(std::string text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.erase(0, 2);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(v);
}

std::string portText(int port) {
    auto node = vt::dev::DeviceNodeOfPort(port);
    return std::to_string(port) + (node ? " (" + *node + ")" : "");
}

int list(const vt::dev::DeviceFolder& folder) {
    auto bridges = vt::dev::AttachedBridges(folder);
    if (bridges.empty()) {
        std::cout << "no bridges attached\n";
        return 0;
    }
    for (std::size_t i = 0; i < bridges.size(); ++i) {
        const auto& b = bridges[i];
        char ids[24];
        std::snprintf(ids, sizeof ids, "%04x:%04x", b.vid, b.pid);
        std::cout << i << "  \"" << b.description << "\"  serial \"" << b.serial << "\"  " << ids << "  port "
                  << portText(b.port) << (b.answers ? "" : "  (does not answer)") << "\n";
    }
    return 0;
}

int attach(const vt::dev::DeviceFolder& folder, const vt::tool::Args& args) {
    if (args.size() < 3) return usage();
    vt::dev::BridgeInfo b;
    b.description = args[1];
    b.vid = vt::dev::kDefaultBridgeVid;
    b.pid = vt::dev::kDefaultBridgePid;
    auto port = parsePort(args[2]);
    if (!port) {
        std::cerr << "vtsim bridge: \"" << args[2] << "\" is not a port (1..255 or a /dev/ttyS, ttyUSB, ttyACM node)\n";
        return 2;
    }
    b.port = *port;
    if (b.description.empty() || b.description.size() >= vt::dev::kBridgeDescriptionBuffer) {
        std::cerr << "vtsim bridge: the description must have 1 to "
                  << vt::dev::kBridgeDescriptionBuffer - 1 << " characters\n";
        return 2;
    }
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt == "--silent") {
            b.answers = false;
            continue;
        }
        if (i + 1 >= args.size()) return usage();
        const std::string& value = args[++i];
        if (opt == "--serial") {
            if (value.empty() || value.size() >= vt::dev::kBridgeSerialBuffer) {
                std::cerr << "vtsim bridge: the serial number must have 1 to "
                          << vt::dev::kBridgeSerialBuffer - 1 << " characters\n";
                return 2;
            }
            b.serial = value;
        } else if (opt == "--vid" || opt == "--pid") {
            auto id = parseHex16(value);
            if (!id) {
                std::cerr << "vtsim bridge: " << opt << " wants a hexadecimal number up to ffff\n";
                return 2;
            }
            (opt == "--vid" ? b.vid : b.pid) = *id;
        } else {
            return usage();
        }
    }
    try {
        std::string serial = vt::dev::AttachBridge(folder, b);
        std::cout << "attached \"" << b.description << "\" serial \"" << serial << "\" on port " << portText(b.port)
                  << "\n";
        return 0;
    } catch (const std::invalid_argument& e) {
        std::cerr << "vtsim bridge: " << e.what() << "\n";
        return 1;
    }
}

int detach(const vt::dev::DeviceFolder& folder, const vt::tool::Args& args) {
    if (args.size() != 2) return usage();
    if (args[1] == "--all") {
        folder.remove(vt::dev::kBridgesDocument);
        std::cout << "all bridges detached\n";
        return 0;
    }
    if (!vt::dev::DetachBridge(folder, args[1])) {
        std::cerr << "vtsim bridge: no bridge with serial number \"" << args[1] << "\"\n";
        return 1;
    }
    std::cout << "detached \"" << args[1] << "\"\n";
    return 0;
}

int runBridge(const vt::tool::Args& args) {
    if (args.empty() || args[0] == "help") return usage();
    vt::dev::DeviceFolder folder;
    if (args[0] == "list" && args.size() == 1) return list(folder);
    if (args[0] == "attach") return attach(folder, args);
    if (args[0] == "detach") return detach(folder, args);
    return usage();
}

vt::tool::Registrar reg{"bridge", "attach, detach and list USB bridges", &runBridge};

}  // namespace
