// vtsim collector: attach the hand-held collector, see what it last received, arm
// its faults. (Its log is loaded with vtsim locklog write.)
#include <charconv>
#include <iostream>
#include <optional>

#include "bridge/sim_bridges.h"
#include "locklog/collector_station.h"
#include "locklog/lock_log_image.h"
#include "serial/port_numbers.h"
#include "command.h"
#include "workstation/hex_bytes.h"

namespace {

constexpr const char* kDataPick = "USB Data Pick Device";
constexpr int kDefaultPort = 100;  // /dev/ttyUSB0

constexpr const char* kUsage =
    "usage: vtsim collector show\n"
    "       vtsim collector attach [<port>] [--no-bridge]\n"
    "       vtsim collector detach\n"
    "       vtsim collector fault none | silent | refuse [<n>] | stray <n> | cut <n>\n"
    "\n"
    "  attach    puts the collector on <port> (a number, 1 = COM1 = /dev/ttyS0, or a device\n"
    "            node; default 100 = /dev/ttyUSB0) with its USB bridge \"USB Data Pick Device\"\n"
    "            (--no-bridge: without it, so discovery does not find it)\n"
    "  show      the port, the log it holds, the clock and room bytes it last received\n"
    "  fault     silent: answers nothing; refuse: refuses the next <n> clock or room\n"
    "            frames (every one without <n>); stray: sends <n> stray bytes before\n"
    "            every answer; cut: sends <n> more bytes of its answers, then falls\n"
    "            silent in mid-answer; faults add up until \"fault none\" clears them\n"
    "Load its log with: vtsim locklog write <file> --onto collector\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

std::optional<int> number(const std::string& text) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
    return n;
}

std::optional<int> parsePort(const std::string& text) {
    if (auto n = number(text)) return *n >= 1 && *n <= 255 ? n : std::nullopt;
    return vt::dev::PortOfDeviceNode(text);
}

std::string portText(int port) {
    auto node = vt::dev::DeviceNodeOfPort(port);
    return std::to_string(port) + (node ? " (" + *node + ")" : "");
}

std::string bytesText(const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes) return "nothing yet";
    std::string out;
    for (uint8_t b : *bytes) out += (out.empty() ? "" : " ") + vt::dev::ToHex(std::span(&b, 1));
    return out;
}

std::size_t slotsInUse(const std::vector<uint8_t>& log) {
    std::size_t used = 0;
    for (std::size_t at = vt::dev::kLogFirstSlot; at + vt::dev::kLogSlotSize <= log.size(); at += vt::dev::kLogSlotSize) {
        bool erased = true;
        for (std::size_t i = 0; i < vt::dev::kLogSlotSize; ++i) erased = erased && log[at + i] == 0xFF;
        used += erased ? 0 : 1;
    }
    return used;
}

int show(const vt::dev::CollectorStation& station) {
    vt::dev::CollectorState s = station.state();
    std::cout << "collector: " << (s.port ? "on port " + portText(*s.port) : std::string("not attached")) << "\n"
              << "log: " << s.log.size() << " bytes, " << slotsInUse(s.log) << " slots not erased\n"
              << "last clock bytes received: " << bytesText(s.clock) << "\n"
              << "last room bytes received:  " << bytesText(s.room) << "\n"
              << "clock and room frames received: " << s.settingFrames << ", uploads: " << s.uploads << "\n"
              << "faults: ";
    const auto& f = s.faults;
    std::vector<std::string> faults;
    if (f.silent) faults.push_back("silent");
    if (f.refusals == vt::dev::CollectorFaults::kAlways) faults.push_back("refuses every frame");
    if (f.refusals > 0) faults.push_back("refuses the next " + std::to_string(f.refusals) + " frames");
    if (f.strayBytes > 0) faults.push_back(std::to_string(f.strayBytes) + " stray bytes before every answer");
    if (f.bytesBeforeSilence)
        faults.push_back("silent in mid-answer after " + std::to_string(*f.bytesBeforeSilence) + " more bytes");
    if (faults.empty()) faults.push_back("none");
    for (std::size_t i = 0; i < faults.size(); ++i) std::cout << (i ? ", " : "") << faults[i];
    std::cout << "\n";
    return 0;
}

int attach(const vt::dev::DeviceFolder& folder, const vt::tool::Args& args) {
    int port = kDefaultPort;
    bool bridge = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--no-bridge") {
            bridge = false;
        } else if (auto p = parsePort(args[i])) {
            port = *p;
        } else {
            std::cerr << "vtsim collector: \"" << args[i] << "\" is not a port (1..255 or a /dev/ttyS, ttyUSB, ttyACM node)\n";
            return 2;
        }
    }
    vt::dev::CollectorStation(folder).attach(port);
    std::cout << "collector attached on port " << portText(port) << "\n";
    if (!bridge) return 0;
    for (const auto& b : vt::dev::AttachedBridges(folder))
        if (b.description == kDataPick && b.port == port) return 0;
    vt::dev::BridgeInfo info;
    info.description = kDataPick;
    info.vid = vt::dev::kDefaultBridgeVid;
    info.pid = vt::dev::kDefaultBridgePid;
    info.port = port;
    std::string serial = vt::dev::AttachBridge(folder, info);
    std::cout << "bridge \"" << kDataPick << "\" serial \"" << serial << "\" attached\n";
    return 0;
}

int detach(const vt::dev::DeviceFolder& folder) {
    vt::dev::CollectorStation station(folder);
    auto port = station.port();
    station.detach();
    for (const auto& b : vt::dev::AttachedBridges(folder))
        if (b.description == kDataPick && port && b.port == *port) vt::dev::DetachBridge(folder, b.serial);
    std::cout << "collector detached\n";
    return 0;
}

int fault(const vt::dev::CollectorStation& station, const vt::tool::Args& args) {
    if (args.size() < 2 || args.size() > 3) return usage();
    const std::string& what = args[1];
    int count = -1;  // none given
    if (args.size() == 3) {
        auto n = number(args[2]);
        if (!n) return usage();
        count = *n;
    }
    // Faults add up (stray bytes before a refusal, say); "none" clears them all.
    vt::dev::CollectorFaults f = station.state().faults;
    if (what == "none" && count < 0) {
        f = {};
    } else if (what == "silent" && count < 0) {
        f.silent = true;
    } else if (what == "refuse" && count != 0) {
        f.refusals = count < 0 ? vt::dev::CollectorFaults::kAlways : count;
    } else if (what == "stray" && count >= 0) {
        f.strayBytes = count;
    } else if (what == "cut" && count >= 0) {
        f.bytesBeforeSilence = count;
    } else {
        return usage();
    }
    station.setFaults(f);
    return show(station);
}

int runCollector(const vt::tool::Args& args) {
    if (args.empty() || args[0] == "help") return usage();
    vt::dev::DeviceFolder folder;
    vt::dev::CollectorStation station(folder);
    if (args[0] == "show" && args.size() == 1) return show(station);
    if (args[0] == "attach") return attach(folder, args);
    if (args[0] == "detach" && args.size() == 1) return detach(folder);
    if (args[0] == "fault") return fault(station, args);
    return usage();
}

vt::tool::Registrar reg{"collector", "attach the hand-held collector, show what it received, arm its faults",
                        &runCollector};

}  // namespace
