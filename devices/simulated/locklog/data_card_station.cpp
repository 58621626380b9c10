#include "simulated/locklog/data_card_station.h"

#include "simulated/workstation/hex_bytes.h"

namespace vt::dev {
namespace {

const char* keyOf(DataCardSlot slot) { return slot == DataCardSlot::At88rf256 ? "at88rf256" : "mifare"; }

}  // namespace

void DataCardStation::put(DataCardSlot slot, const std::vector<uint8_t>& image) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        doc[keyOf(slot)] = ToHex(image);
        return true;
    });
}

void DataCardStation::remove(DataCardSlot slot) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) { return doc.erase(keyOf(slot)) > 0; });
}

std::optional<std::vector<uint8_t>> DataCardStation::image(DataCardSlot slot) const {
    auto doc = folder_.read(kDocument);
    auto it = doc.find(keyOf(slot));
    if (it == doc.end()) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    if (it->is_string()) bytes = FromHex(it->get<std::string>());
    if (!bytes) throw DeviceFolderError(std::string("data_cards: \"") + keyOf(slot) + "\" is not hexadecimal text");
    return bytes;
}

}  // namespace vt::dev
