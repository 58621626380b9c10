// vtsim bridge: attach, detach and list the USB bridges of the simulated
// workstation.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "simulated/bridge/sim_bridges.h"
#include "interfaces/port_numbers.h"
#include "tool_support.h"
#include "simulated/workstation/device_folder.h"

namespace {

// The arguments of the commands, filled by the command line.
struct Arguments {
    vt::dev::BridgeInfo bridge;
    std::optional<std::string> serial;
    bool silent = false;
    bool all = false;
} args;

std::optional<uint16_t> parseHex16(std::string text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.erase(0, 2);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(v);
}

// A USB ID argument: hexadecimal up to ffff, handed on as a decimal number.
CLI::Validator usbId() {
    return CLI::Validator(
        [](std::string& text) {
            auto id = parseHex16(text);
            if (!id) return "\"" + text + "\" is not a hexadecimal number up to ffff";
            text = std::to_string(*id);
            return std::string();
        },
        "HEX", "USB ID");
}

// A text argument of 1 to (buffer - 1) characters.
CLI::Validator textFitting(std::size_t buffer) {
    return CLI::Validator(
        [buffer](std::string& text) {
            return !text.empty() && text.size() < buffer
                       ? std::string()
                       : "must have 1 to " + std::to_string(buffer - 1) + " characters";
        },
        "", "length");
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
                  << vt::tool::PortText(b.port) << (b.answers ? "" : "  (does not answer)") << "\n";
    }
    return 0;
}

int attach(const vt::dev::DeviceFolder& folder) {
    vt::dev::BridgeInfo b = args.bridge;
    if (args.serial) b.serial = *args.serial;
    b.answers = !args.silent;
    try {
        std::string serial = vt::dev::AttachBridge(folder, b);
        std::cout << "attached \"" << b.description << "\" serial \"" << serial << "\" on port "
                  << vt::tool::PortText(b.port) << "\n";
        return 0;
    } catch (const std::invalid_argument& e) {
        std::cerr << "vtsim bridge: " << e.what() << "\n";
        return 1;
    }
}

int detach(const vt::dev::DeviceFolder& folder) {
    if (args.all == args.serial.has_value()) {
        std::cerr << "vtsim bridge detach: give a serial number or --all\n";
        return 2;
    }
    if (args.all) {
        folder.remove(vt::dev::kBridgesDocument);
        std::cout << "all bridges detached\n";
        return 0;
    }
    if (!vt::dev::DetachBridge(folder, *args.serial)) {
        std::cerr << "vtsim bridge: no bridge with serial number \"" << *args.serial << "\"\n";
        return 1;
    }
    std::cout << "detached \"" << *args.serial << "\"\n";
    return 0;
}

void addBridge(CLI::App& vtsim) {
    CLI::App* bridge = vt::tool::Group(vtsim, "bridge", "attach, detach and list USB bridges");
    bridge->footer("Bridges are searched in the order they were attached.");
    vt::tool::Action(bridge, "list", "the bridges attached, in search order",
                     [] { return list(vt::dev::DeviceFolder()); });

    args.bridge.vid = vt::dev::kDefaultBridgeVid;
    args.bridge.pid = vt::dev::kDefaultBridgePid;
    CLI::App* attach = vt::tool::Action(bridge, "attach", "attach a bridge",
                                        [] { return ::attach(vt::dev::DeviceFolder()); });
    attach->add_option("DESCRIPTION", args.bridge.description, "the bridge's description, as discovery lists it")
        ->required()
        ->check(textFitting(vt::dev::kBridgeDescriptionBuffer));
    attach->add_option("PORT", args.bridge.port,
                       "the serial port the bridge appears on: a number (1 = COM1 = /dev/ttyS0,\n"
                       "100 = /dev/ttyUSB0, 200 = /dev/ttyACM0) or a device node such as /dev/ttyUSB0")
        ->required()
        ->transform(vt::tool::SerialPort());
    attach->add_option("--serial", args.serial, "the bridge's serial number (default: the next free VT0001, VT0002, ...)")
        ->check(textFitting(vt::dev::kBridgeSerialBuffer));
    attach->add_option("--vid", args.bridge.vid, "USB vendor ID in hexadecimal (default 10c4)")->transform(usbId());
    attach->add_option("--pid", args.bridge.pid, "USB product ID in hexadecimal (default ea60)")->transform(usbId());
    attach->add_flag("--silent", args.silent, "the bridge is listed but does not answer when opened");

    CLI::App* detach = vt::tool::Action(bridge, "detach", "detach one bridge, or all of them",
                                        [] { return ::detach(vt::dev::DeviceFolder()); });
    auto* all = detach->add_flag("--all", args.all, "detach every bridge");
    detach->add_option("SERIAL", args.serial, "the serial number of the bridge")->excludes(all);
}

vt::tool::Registrar reg{"bridge", &addBridge};

}  // namespace
