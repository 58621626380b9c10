#include "simulated/onewire/onewire_station.h"

#include "simulated/workstation/hex_bytes.h"

namespace vt::dev {

void OneWireStation::attachAdapter(int port, int type) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        doc["adapter"] = {{"port", port}, {"type", type}};
        return true;
    });
}

void OneWireStation::detachAdapter() const {
    folder_.update(kDocument, [](nlohmann::json& doc) { return doc.erase("adapter") > 0; });
}

void OneWireStation::touchKey(const RomNumber& rom) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        doc["key"] = {{"rom", ToHex(rom)}};
        return true;
    });
}

void OneWireStation::removeKey() const {
    folder_.update(kDocument, [](nlohmann::json& doc) { return doc.erase("key") > 0; });
}

std::optional<RomNumber> OneWireStation::romFromJson(const nlohmann::json& key) {
    if (!key.is_object()) return std::nullopt;
    auto bytes = FromHex(key.value("rom", ""));
    if (!bytes || bytes->size() != 8) return std::nullopt;
    RomNumber rom;
    std::copy(bytes->begin(), bytes->end(), rom.begin());
    return rom;
}

std::optional<RomNumber> OneWireStation::key() const {
    auto doc = folder_.read(kDocument);
    if (auto k = doc.find("key"); k != doc.end()) return romFromJson(*k);
    return std::nullopt;
}

int OneWireStation::romReads() const { return folder_.read(kDocument).value("reads", 0); }

void OneWireStation::armCorruptBit(std::optional<int> bit) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        if (bit)
            doc["faults"] = {{"corruptBit", *bit}};
        else
            doc.erase("faults");
        return true;
    });
}

std::optional<int> OneWireStation::corruptBit() const {
    auto doc = folder_.read(kDocument);
    auto f = doc.find("faults");
    if (f == doc.end() || !f->is_object()) return std::nullopt;
    auto b = f->find("corruptBit");
    if (b == f->end() || !b->is_number_integer()) return std::nullopt;
    return b->get<int>();
}

}  // namespace vt::dev
