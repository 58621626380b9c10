#include "simulated/mifare/mifare_encoder_state.h"

#include <algorithm>

#include "simulated/workstation/hex_bytes.h"

namespace vt::dev {
namespace {

using nlohmann::json;

std::optional<PlacedCard> cardFromJson(const json& doc, const char* key) {
    if (!doc.contains(key) || doc[key].is_null()) return std::nullopt;
    const json& c = doc[key];
    const json& blocks = c.at("blocks");
    if (!blocks.is_array() || blocks.size() != kMifareBlocks)
        throw DeviceFolderError(std::string("mifare document: \"") + key + "\" needs 64 blocks");
    MifareMemory mem{};
    for (int b = 0; b < kMifareBlocks; ++b) {
        auto bytes = FromHex(blocks[b].get<std::string>());
        if (!bytes || bytes->size() != kMifareBlockSize)
            throw DeviceFolderError("mifare document: block " + std::to_string(b) + " is not 16 bytes of hexadecimal text");
        std::copy(bytes->begin(), bytes->end(), mem[b].begin());
    }
    return PlacedCard{c.value("placement", uint64_t{0}), MifareClassic1K::FromMemory(mem)};
}

// The card of that placement, on the encoder or the one taken off.
template <class State>
auto placed(State& s, uint64_t placement) -> decltype(&*s.card) {
    if (s.card && s.card->placement == placement) return &*s.card;
    if (s.removedCard && s.removedCard->placement == placement) return &*s.removedCard;
    return nullptr;
}

json cardToJson(const PlacedCard& card) {
    json blocks = json::array();
    for (const MifareBlock& b : card.chip.memory()) blocks.push_back(ToHex(b));
    return json{{"placement", card.placement}, {"blocks", blocks}};
}

}  // namespace

MifareEncoderState MifareEncoderState::FromJson(const json& doc) {
    MifareEncoderState s;
    try {
        if (doc.contains("port") && !doc["port"].is_null()) s.port = doc["port"].get<int>();
        s.card = cardFromJson(doc, "card");
        s.removedCard = cardFromJson(doc, "removedCard");
        s.placements = doc.value("placements", uint64_t{0});
        s.alarms = doc.value("alarms", uint64_t{0});
        if (doc.contains("faults")) {
            const json& f = doc["faults"];
            s.faults.noCard = f.value("noCard", false);
            s.faults.unreachable = f.value("unreachable", false);
            if (f.contains("writesBeforeFailure")) s.faults.writesBeforeFailure = f["writesBeforeFailure"].get<int>();
            if (f.contains("commandsBeforeRemoval")) s.faults.commandsBeforeRemoval = f["commandsBeforeRemoval"].get<int>();
            if (f.contains("writesBeforeRemoval")) s.faults.writesBeforeRemoval = f["writesBeforeRemoval"].get<int>();
            if (f.contains("writesBeforeUnplug")) s.faults.writesBeforeUnplug = f["writesBeforeUnplug"].get<int>();
            if (f.contains("tear"))
                s.faults.tear = MifareFaults::Tear{f["tear"].at("writes").get<int>(), f["tear"].at("bytes").get<int>()};
            if (f.contains("flipBit"))
                s.faults.flipBit = MifareFaults::BitFlip{f["flipBit"].at("block").get<int>(), f["flipBit"].at("bit").get<int>()};
        }
    } catch (const json::exception& e) {
        throw DeviceFolderError(std::string("mifare document: ") + e.what());
    }
    return s;
}

json MifareEncoderState::ToJson() const {
    json doc = json::object();
    if (port) doc["port"] = *port;
    if (card) doc["card"] = cardToJson(*card);
    if (removedCard) doc["removedCard"] = cardToJson(*removedCard);
    doc["placements"] = placements;
    json f = json::object();
    if (faults.noCard) f["noCard"] = true;
    if (faults.unreachable) f["unreachable"] = true;
    if (faults.writesBeforeFailure) f["writesBeforeFailure"] = *faults.writesBeforeFailure;
    if (faults.commandsBeforeRemoval) f["commandsBeforeRemoval"] = *faults.commandsBeforeRemoval;
    if (faults.writesBeforeRemoval) f["writesBeforeRemoval"] = *faults.writesBeforeRemoval;
    if (faults.writesBeforeUnplug) f["writesBeforeUnplug"] = *faults.writesBeforeUnplug;
    if (faults.tear) f["tear"] = {{"writes", faults.tear->writes}, {"bytes", faults.tear->bytes}};
    if (faults.flipBit) f["flipBit"] = {{"block", faults.flipBit->block}, {"bit", faults.flipBit->bit}};
    doc["faults"] = f;
    doc["alarms"] = alarms;
    return doc;
}

void MifareEncoderState::placeCard(const MifareClassic1K& chip) {
    removeCard();
    card = PlacedCard{++placements, chip};
    card->chip.powerOff();
}

void MifareEncoderState::removeCard() {
    if (!card) return;
    removedCard = std::move(card);
    card.reset();
}

MifareEncoderState ReadMifareEncoder(const DeviceFolder& folder) {
    return MifareEncoderState::FromJson(folder.read(kMifareDocument));
}

bool UpdateMifareEncoder(const DeviceFolder& folder, const std::function<bool(MifareEncoderState&)>& change) {
    return folder.update(kMifareDocument, [&](json& doc) {
        MifareEncoderState s = MifareEncoderState::FromJson(doc);
        if (!change(s)) return false;
        doc = s.ToJson();
        return true;
    });
}

MifareEncoderState MergeMifareEncoder(const MifareEncoderState& base, const MifareEncoderState& ours,
                                      const MifareEncoderState& theirs) {
    MifareEncoderState r = theirs;
    auto take = [](auto& out, const auto& before, const auto& after) {
        if (!(after == before)) out = after;
    };
    take(r.port, base.port, ours.port);
    take(r.faults.noCard, base.faults.noCard, ours.faults.noCard);
    take(r.faults.unreachable, base.faults.unreachable, ours.faults.unreachable);
    take(r.faults.writesBeforeFailure, base.faults.writesBeforeFailure, ours.faults.writesBeforeFailure);
    take(r.faults.commandsBeforeRemoval, base.faults.commandsBeforeRemoval, ours.faults.commandsBeforeRemoval);
    take(r.faults.writesBeforeRemoval, base.faults.writesBeforeRemoval, ours.faults.writesBeforeRemoval);
    take(r.faults.writesBeforeUnplug, base.faults.writesBeforeUnplug, ours.faults.writesBeforeUnplug);
    take(r.faults.tear, base.faults.tear, ours.faults.tear);
    take(r.faults.flipBit, base.faults.flipBit, ours.faults.flipBit);
    r.alarms = theirs.alarms + (ours.alarms - base.alarms);  // a session only adds signals
    // Blocks the session wrote, on each card it saw.
    for (const auto& before : {base.card, base.removedCard}) {
        if (!before) continue;
        const PlacedCard* after = placed(ours, before->placement);
        PlacedCard* target = placed(r, before->placement);
        if (!after || !target) continue;
        for (int b = 0; b < kMifareBlocks; ++b)
            if (after->chip.memory()[b] != before->chip.memory()[b]) target->chip.rawBlock(b) = after->chip.memory()[b];
    }
    // The card the session saw taken off.
    const bool takenOff = base.card && !(ours.card && ours.card->placement == base.card->placement);
    if (takenOff && r.card && r.card->placement == base.card->placement) r.removeCard();
    return r;
}

}  // namespace vt::dev
