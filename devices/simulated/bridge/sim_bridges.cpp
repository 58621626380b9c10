#include "simulated/bridge/sim_bridges.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "text/equals_ignore_case.h"

namespace vt::dev {
namespace {

using nlohmann::json;

template <typename T>
bool field(const json& entry, const char* name, T& out) {
    auto it = entry.find(name);
    if (it == entry.end()) return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        out = it->template get<std::string>();
    } else {
        if (!it->is_number_integer()) return false;
        auto v = it->template get<long long>();
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(v);
    }
    return true;
}

BridgeInfo parse(const json& entry) {
    BridgeInfo b;
    int port = -1;
    bool ok = entry.is_object() && field(entry, "description", b.description) &&
              field(entry, "serial", b.serial) && field(entry, "vid", b.vid) && field(entry, "pid", b.pid) &&
              field(entry, "port", port) && port >= 0;
    b.port = port;
    if (ok && entry.contains("answers")) ok = entry["answers"].is_boolean() && entry["answers"].get<bool>();
    b.answers = ok;
    return b;
}

json toJson(const BridgeInfo& b) {
    json e = {{"description", b.description}, {"serial", b.serial}, {"vid", b.vid},
              {"pid", b.pid},                 {"port", b.port}};
    if (!b.answers) e["answers"] = false;
    return e;
}

json& bridgeList(json& doc) {
    if (!doc.is_object()) doc = json::object();
    if (!doc.contains("bridges") || !doc["bridges"].is_array()) doc["bridges"] = json::array();
    return doc["bridges"];
}

}  // namespace

std::vector<BridgeInfo> AttachedBridges(const DeviceFolder& folder) {
    json doc = folder.read(kBridgesDocument);
    std::vector<BridgeInfo> out;
    if (doc.contains("bridges") && doc["bridges"].is_array())
        for (const json& e : doc["bridges"]) out.push_back(parse(e));
    return out;
}

std::string AttachBridge(const DeviceFolder& folder, BridgeInfo bridge) {
    folder.update(kBridgesDocument, [&](json& doc) {
        json& list = bridgeList(doc);
        auto taken = [&](const std::string& serial) {
            return std::any_of(list.begin(), list.end(), [&](const json& e) {
                return e.is_object() && e.value("serial", std::string()) == serial;
            });
        };
        if (bridge.serial.empty()) {
            for (int n = 1; bridge.serial.empty() || taken(bridge.serial); ++n) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "VT%04d", n);
                bridge.serial = buf;
            }
        } else if (taken(bridge.serial)) {
            throw std::invalid_argument("a bridge with serial number \"" + bridge.serial + "\" is attached already");
        }
        list.push_back(toJson(bridge));
        return true;
    });
    return bridge.serial;
}

bool DetachBridge(const DeviceFolder& folder, std::string_view serial) {
    return folder.update(kBridgesDocument, [&](json& doc) {
        json& list = bridgeList(doc);
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->is_object() && it->value("serial", std::string()) == serial) {
                list.erase(it);
                return true;
            }
        }
        return false;
    });
}

std::string DeviceInstanceKey(uint16_t vid, uint16_t pid, std::string_view serial) {
    std::string s(serial);
    std::replace(s.begin(), s.end(), ' ', '_');
    char head[40];
    std::snprintf(head, sizeof head, "Vid_%04x&Pid_%04x&Mi_00\\", vid, pid);
    return head + s + "_00";
}

std::vector<BridgeInfo> SimBridgeLibrary::enumerate() { return AttachedBridges(DeviceFolder(folder_)); }

int SimBridgeLibrary::serialPortOf(uint32_t, uint16_t vid, uint16_t pid, std::string_view serial) {
    const std::string key = DeviceInstanceKey(vid, pid, serial);
    for (const BridgeInfo& b : snapshot())
        if (vt::EqualsIgnoreCase(DeviceInstanceKey(b.vid, b.pid, b.serial), key)) return b.port;
    return -1;
}

}  // namespace vt::dev
