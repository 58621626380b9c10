// vtsim collector: attach the hand-held collector, see what it last received, arm
// its faults. (Its log is loaded with vtsim locklog write.)
#include <charconv>
#include <iostream>
#include <limits>
#include <optional>

#include "simulated/bridge/sim_bridges.h"
#include "simulated/locklog/collector_station.h"
#include "simulated/locklog/lock_log_image.h"
#include "interfaces/port_numbers.h"
#include "tool_support.h"
#include "simulated/workstation/hex_bytes.h"

namespace {

constexpr const char* kDataPick = "USB Data Pick Device";
constexpr int kDefaultPort = 100;  // /dev/ttyUSB0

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
    std::cout << "collector: " << (s.port ? "on port " + vt::tool::PortText(*s.port) : std::string("not attached")) << "\n"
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
    if (f.strayBytes > 0)
        faults.push_back(std::to_string(f.strayBytes) + " stray bytes" +
                         (f.strayPattern.empty() ? "" : " (" + bytesText(f.strayPattern) + " ...)") +
                         " before every answer");
    if (f.bytesBeforeSilence)
        faults.push_back("silent in mid-answer after " + std::to_string(*f.bytesBeforeSilence) + " more bytes");
    if (faults.empty()) faults.push_back("none");
    for (std::size_t i = 0; i < faults.size(); ++i) std::cout << (i ? ", " : "") << faults[i];
    std::cout << "\n";
    return 0;
}

// The arguments of the commands, filled by the command line.
struct Arguments {
    int port = kDefaultPort;
    bool noBridge = false;
    std::optional<int> count;
    std::string strayPattern;  // hexadecimal, checked by its validator; empty: 00 bytes
} args;

int attach(const vt::dev::DeviceFolder& folder) {
    const int port = args.port;
    vt::dev::CollectorStation(folder).attach(port);
    std::cout << "collector attached on port " << vt::tool::PortText(port) << "\n";
    if (args.noBridge) return 0;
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

// Faults add up (stray bytes before a refusal, say); "none" clears them all.
CLI::App* addFault(CLI::App* fault, const char* name, const char* description,
                   void (*arm)(vt::dev::CollectorFaults&, std::optional<int>), const char* count = nullptr,
                   int lowest = 0, bool countRequired = false) {
    CLI::App* cmd = vt::tool::Action(fault, name, description, [arm] {
        vt::dev::CollectorStation station;
        vt::dev::CollectorFaults f = station.state().faults;
        arm(f, args.count);
        station.setFaults(f);
        return show(station);
    });
    if (count)
        cmd->add_option("N", args.count, count)
            ->required(countRequired)
            ->check(vt::cli::Between(lowest, std::numeric_limits<int>::max()));
    return cmd;
}

void addCollector(CLI::App& vtsim) {
    CLI::App* collector = vt::tool::Group(vtsim, "collector",
                                          "attach the hand-held collector, show what it received, arm its faults");
    collector->footer("Load its log with: vtsim locklog write <file> --onto collector");
    vt::tool::Action(collector, "show", "the port, the log it holds, the clock and room bytes it last received",
                     [] { return show(vt::dev::CollectorStation()); });
    CLI::App* attach = vt::tool::Action(collector, "attach",
                                        "put the collector on a port with its USB bridge \"USB Data Pick Device\"",
                                        [] { return ::attach(vt::dev::DeviceFolder()); });
    attach->add_option("PORT", args.port,
                       "a number (1 = COM1 = /dev/ttyS0) or a device node; default 100 = /dev/ttyUSB0")
        ->transform(vt::tool::SerialPort());
    attach->add_flag("--no-bridge", args.noBridge, "without the bridge, so discovery does not find it");
    vt::tool::Action(collector, "detach", "take the collector and its bridge away",
                     [] { return detach(vt::dev::DeviceFolder()); });

    CLI::App* fault = collector->add_subcommand("fault", "arm faults (they add up) or clear them");
    fault->require_subcommand(1);
    vt::cli::AddHelpWord(fault);
    using F = vt::dev::CollectorFaults;
    using N = std::optional<int>;
    addFault(fault, "none", "clear every fault", [](F& f, N) { f = {}; });
    addFault(fault, "silent", "the collector answers nothing", [](F& f, N) { f.silent = true; });
    addFault(fault, "refuse", "refuses the next N clock or room frames (every one without N)",
             [](F& f, N n) { f.refusals = n ? *n : F::kAlways; }, "how many frames", 1);
    addFault(fault, "stray", "sends N stray bytes before every answer",
             [](F& f, N n) {
                 f.strayBytes = *n;
                 f.strayPattern = vt::dev::FromHex(args.strayPattern).value_or(std::vector<uint8_t>{});
             },
             "how many bytes", 0, true)
        ->add_option("--bytes", args.strayPattern,
                     "what they are, in hexadecimal, repeated as far as needed; start bytes (53) may be\n"
                     "among them (default: 00 bytes)")
        ->check(CLI::Validator(
            [](std::string& text) {
                auto bytes = vt::dev::FromHex(text);
                return bytes && !bytes->empty() ? std::string() : std::string("hexadecimal bytes, such as 0053FF");
            },
            "HEX"));
    addFault(fault, "cut", "sends N more bytes of its answers, then falls silent in mid-answer",
             [](F& f, N n) { f.bytesBeforeSilence = *n; }, "how many bytes", 0, true);
}

vt::tool::Registrar reg{"collector", &addCollector};

}  // namespace
