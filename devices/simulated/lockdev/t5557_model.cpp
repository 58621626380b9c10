#include "simulated/lockdev/t5557_model.h"

#include "simulated/workstation/hex_bytes.h"
#include "simulated/workstation/secret_digest.h"

namespace vt::dev {

void T5557::setPasswordMode(const Password& password) {
    passwordMode_ = true;
    passwordDigest_ = SecretDigest(password);
}

bool T5557::answers(const Password& password) const {
    return !passwordMode_ || SecretMatches(passwordDigest_, password);
}

bool T5557::readBlock(int block, const Password& password, Block& out) const {
    if (block < 0 || block >= kBlocks || !answers(password)) return false;
    out = blocks_[static_cast<std::size_t>(block)];
    return true;
}

bool T5557::writeBlock(int block, const Password& password, const Block& data, bool lock) {
    if (block < 0 || block >= kBlocks || !answers(password) || locked(block)) return false;
    blocks_[static_cast<std::size_t>(block)] = data;
    if (lock) lockBits_ |= static_cast<uint8_t>(1u << block);
    return true;
}

nlohmann::json T5557::toJson() const {
    nlohmann::json blocks = nlohmann::json::array();
    for (const auto& b : blocks_) blocks.push_back(ToHex(b));
    nlohmann::json locked = nlohmann::json::array();
    for (int b = 0; b < kBlocks; ++b)
        if (this->locked(b)) locked.push_back(b);
    nlohmann::json doc = {{"type", "t5557"}, {"blocks", blocks}, {"locked", locked}, {"passwordMode", passwordMode_}};
    if (passwordMode_) doc["passwordDigest"] = passwordDigest_;
    return doc;
}

std::optional<T5557> T5557::fromJson(const nlohmann::json& doc) {
    if (!doc.is_object() || doc.value("type", "") != "t5557") return std::nullopt;
    auto blocks = doc.find("blocks");
    if (blocks == doc.end() || !blocks->is_array() || blocks->size() != kBlocks) return std::nullopt;
    T5557 card;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        if (!(*blocks)[b].is_string()) return std::nullopt;
        auto bytes = FromHex((*blocks)[b].get<std::string>());
        if (!bytes || bytes->size() != 4) return std::nullopt;
        std::copy(bytes->begin(), bytes->end(), card.blocks_[b].begin());
    }
    if (auto l = doc.find("locked"); l != doc.end() && l->is_array())
        for (const auto& b : *l)
            if (b.is_number_unsigned() && b.get<unsigned>() < kBlocks) card.lockBits_ |= static_cast<uint8_t>(1u << b.get<unsigned>());
    if (doc.value("passwordMode", false)) {
        card.passwordDigest_ = doc.value("passwordDigest", "");
        if (card.passwordDigest_.empty()) return std::nullopt;
        card.passwordMode_ = true;
    }
    return card;
}

}  // namespace vt::dev
