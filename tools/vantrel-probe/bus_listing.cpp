#include "bus_listing.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cards/protection.h"
#include "hardware/sysfs/sysfs_attribute.h"
#include "hardware/sysfs/sysfs_bridges.h"
#include "interfaces/port_numbers.h"

namespace vt::probe {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

void ListOneWire(std::ostream& out) {
    fs::path devices = dev::SysfsRoot() / "bus" / "w1" / "devices";
    std::vector<std::string> masters;
    std::error_code ec;
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("w1_bus_master", 0) == 0) masters.push_back(name);
    }
    std::sort(masters.begin(), masters.end());
    out << "1-Wire adapters (" << devices.string() << "):";
    if (masters.empty()) out << " none (modprobe ds2490 loads the driver of USB adapters)";
    out << "\n";
    for (const std::string& master : masters) {
        out << "  " << master << " (port " << master.substr(std::string("w1_bus_master").size()) << ")";
        auto slaves = lines(dev::ReadSysfsAttribute(devices / master / "w1_master_slaves").value_or(""));
        if (slaves.empty() || slaves.front() == "not found.") {
            out << ": no key on its line\n";
            continue;
        }
        out << ":\n";
        for (const std::string& slave : slaves) {
            auto id = dev::ReadSysfsAttribute(devices / slave / "id");
            out << "    " << slave;
            if (!id || id->size() != 8) {
                out << ": registration number unreadable\n";
                continue;
            }
            const auto* rom = reinterpret_cast<const uint8_t*>(id->data());
            char text[96];
            std::snprintf(text, sizeof text, ": family %02X, CRC-8 %s%s\n", rom[0],
                          Crc8Maxim(rom, 7) == rom[7] ? "valid" : "WRONG", rom[0] == 0x01 ? " (a touch-memory key)" : "");
            out << text;
        }
    }
}

void ListSerialBridges(std::ostream& out) {
    dev::SysfsBridgeLibrary sysfs;
    std::vector<dev::BridgeInfo> bridges = sysfs.list();
    out << "USB serial bridges:";
    if (bridges.empty()) out << " none";
    out << "\n";
    for (const dev::BridgeInfo& b : bridges) {
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04x:%04x", b.vid, b.pid);
        out << "  port " << b.port << " (" << dev::DeviceNodeOfPort(b.port).value_or("?") << "): \"" << b.description
            << "\", " << ids << ", serial \"" << b.serial << "\"" << (b.answers ? "" : " (identity incomplete: does not open)")
            << "\n";
    }
}

}  // namespace vt::probe
