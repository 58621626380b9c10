#include "hardware/w1/w1_onewire.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "hardware/sysfs/sysfs_attribute.h"
#include "hardware/sysfs/sysfs_bridges.h"

namespace vt::dev {
namespace {

constexpr uint8_t kReadRom = 0x33;
constexpr uint8_t kReadRomOld = 0x0F;

std::vector<std::string> slaveNames(const std::filesystem::path& master) {
    std::istringstream in(ReadSysfsAttribute(master / "w1_master_slaves").value_or(""));
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "not found.") names.push_back(line);
    return names;
}

}  // namespace

W1OneWire::W1OneWire() : root_(SysfsRoot()) {}

std::optional<W1OneWire::Rom> W1OneWire::lineRom(const std::filesystem::path& master) const {
    std::optional<Rom> line;
    for (const auto& name : slaveNames(master)) {
        // The registration number as the device sends it: eight bytes, no more.
        std::optional<std::string> id = ReadSysfsAttribute(root_ / "bus" / "w1" / "devices" / name / "id");
        Rom rom{};
        if (!id || id->size() != rom.size()) continue;
        std::copy(id->begin(), id->end(), rom.begin());
        if (!line) line = Rom{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        for (std::size_t i = 0; i < rom.size(); ++i) (*line)[i] &= rom[i];  // wired AND
    }
    return line;
}

int32_t W1OneWire::TMExtendedStartSession(int16_t portNumber, int16_t, void*) {
    if (!sessions_.empty() || portNumber < 0) return 0;  // one session at a time
    int master = portNumber == 0 ? 1 : portNumber;
    auto path = root_ / "bus" / "w1" / "devices" / ("w1_bus_master" + std::to_string(master));
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return 0;
    int32_t handle = nextHandle_++;
    sessions_[handle].master = path;
    return handle;
}

int16_t W1OneWire::TMSetup(int32_t session) {
    auto it = sessions_.find(session);
    std::error_code ec;
    return it != sessions_.end() && std::filesystem::is_directory(it->second.master, ec) ? 1 : 0;
}

int16_t W1OneWire::TMTouchReset(int32_t session) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return -1;
    Session& s = it->second;
    s.sending.reset();
    s.romCommandNext = !slaveNames(s.master).empty();
    return s.romCommandNext ? 1 : 0;
}

int16_t W1OneWire::TMTouchByte(int32_t session, int16_t byte) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return -1;
    Session& s = it->second;
    uint8_t sent = static_cast<uint8_t>(byte);
    if (s.romCommandNext) {
        s.romCommandNext = false;
        if (sent == kReadRom || sent == kReadRomOld) {
            s.sending = lineRom(s.master);
            s.next = 0;
        }
        return sent;
    }
    if (!s.sending) return sent;  // nobody pulls the line low
    uint8_t received = sent & (*s.sending)[s.next++];
    if (s.next == s.sending->size()) s.sending.reset();
    return received;
}

int16_t W1OneWire::TMEndSession(int32_t session) { return sessions_.erase(session) ? 1 : 0; }

}  // namespace vt::dev
