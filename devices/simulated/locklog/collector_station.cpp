#include "simulated/locklog/collector_station.h"

#include <utility>

#include "simulated/workstation/hex_bytes.h"

namespace vt::dev {
namespace {

std::optional<std::vector<uint8_t>> bytesField(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end()) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    if (it->is_string()) bytes = FromHex(it->get<std::string>());
    if (!bytes) throw DeviceFolderError(std::string("collector: \"") + key + "\" is not hexadecimal text");
    return bytes;
}

int countField(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end()) return 0;
    if (!it->is_number_integer()) throw DeviceFolderError(std::string("collector: \"") + key + "\" is not a number");
    return it->get<int>();
}

}  // namespace

CollectorState CollectorStation::FromJson(const nlohmann::json& doc) {
    CollectorState s;
    if (!doc.is_object()) throw DeviceFolderError("collector: the document is not an object");
    if (auto p = doc.find("port"); p != doc.end()) {
        if (!p->is_number_integer()) throw DeviceFolderError("collector: \"port\" is not a number");
        s.port = p->get<int>();
    }
    s.log = bytesField(doc, "log").value_or(std::vector<uint8_t>{});
    s.clock = bytesField(doc, "lastClock");
    s.room = bytesField(doc, "lastRoom");
    s.settingFrames = countField(doc, "settingFrames");
    s.uploads = countField(doc, "uploads");
    if (auto f = doc.find("faults"); f != doc.end()) {
        if (!f->is_object()) throw DeviceFolderError("collector: \"faults\" is not an object");
        s.faults.silent = f->value("silent", false);
        if (auto r = f->find("refusals"); r != f->end())
            s.faults.refusals = r->is_string() && r->get<std::string>() == "always" ? CollectorFaults::kAlways
                                                                                   : countField(*f, "refusals");
        s.faults.strayBytes = countField(*f, "strayBytes");
        s.faults.strayPattern = bytesField(*f, "strayPattern").value_or(std::vector<uint8_t>{});
        if (f->contains("bytesBeforeSilence")) s.faults.bytesBeforeSilence = countField(*f, "bytesBeforeSilence");
    }
    return s;
}

void CollectorStation::StoreInto(nlohmann::json& doc, const CollectorState& s) {
    if (s.port)
        doc["port"] = *s.port;
    else
        doc.erase("port");
    doc["log"] = ToHex(s.log);
    auto setBytes = [&](const char* key, const std::optional<std::vector<uint8_t>>& bytes) {
        if (bytes)
            doc[key] = ToHex(*bytes);
        else
            doc.erase(key);
    };
    setBytes("lastClock", s.clock);
    setBytes("lastRoom", s.room);
    doc["settingFrames"] = s.settingFrames;
    doc["uploads"] = s.uploads;
    nlohmann::json f = nlohmann::json::object();
    if (s.faults.silent) f["silent"] = true;
    if (s.faults.refusals == CollectorFaults::kAlways)
        f["refusals"] = "always";
    else if (s.faults.refusals > 0)
        f["refusals"] = s.faults.refusals;
    if (s.faults.strayBytes > 0) f["strayBytes"] = s.faults.strayBytes;
    if (!s.faults.strayPattern.empty()) f["strayPattern"] = ToHex(s.faults.strayPattern);
    if (s.faults.bytesBeforeSilence) f["bytesBeforeSilence"] = *s.faults.bytesBeforeSilence;
    doc["faults"] = f;
}

void CollectorStation::attach(int port) const {
    update([&](CollectorState& s) {
        s.port = port;
        return true;
    });
}

void CollectorStation::detach() const {
    update([](CollectorState& s) { return std::exchange(s.port, std::nullopt).has_value(); });
}

std::optional<int> CollectorStation::port() const { return state().port; }

CollectorState CollectorStation::state() const { return FromJson(folder_.read(kDocument)); }

bool CollectorStation::update(const std::function<bool(CollectorState&)>& change) const {
    return folder_.update(kDocument, [&](nlohmann::json& doc) {
        CollectorState s = FromJson(doc);
        if (!change(s)) return false;
        StoreInto(doc, s);
        return true;
    });
}

void CollectorStation::loadLog(const std::vector<uint8_t>& image) const {
    update([&](CollectorState& s) {
        s.log = image;
        return true;
    });
}

void CollectorStation::setFaults(const CollectorFaults& faults) const {
    update([&](CollectorState& s) {
        s.faults = faults;
        return true;
    });
}

}  // namespace vt::dev
