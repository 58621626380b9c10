#include "simulated/contact/sle4442_model.h"

#include <algorithm>

#include "simulated/workstation/hex_bytes.h"
#include "simulated/workstation/secret_digest.h"

namespace vt::dev {

Sle4442::Sle4442() { main_.fill(0xFF); }

bool Sle4442::pscMatches(const Psc& psc) const {
    if (pscDigest_.empty()) return psc == Psc{0xFF, 0xFF, 0xFF};
    return SecretMatches(pscDigest_, psc);
}

bool Sle4442::read(std::size_t address, std::size_t length, uint8_t* out) const {
    if (address > kMainSize || length > kMainSize - address) return false;
    std::copy_n(main_.begin() + static_cast<std::ptrdiff_t>(address), length, out);
    return true;
}

bool Sle4442::presentPsc(const Psc& psc) {
    if (attempts_ == 0) return false;
    --attempts_;  // the chip spends an attempt before it compares
    if (!pscMatches(psc)) {
        open_ = false;
        return false;
    }
    attempts_ = kAttempts;
    open_ = true;
    return true;
}

bool Sle4442::isProtected(std::size_t address) const {
    return address < kProtectableSize && (protectionBits_ >> address & 1u);
}

bool Sle4442::update(std::size_t address, std::span<const uint8_t> data) {
    if (!open_ || address > kMainSize || data.size() > kMainSize - address) return false;
    bool allTaken = true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::size_t a = address + i;
        if (isProtected(a)) {
            allTaken = allTaken && main_[a] == data[i];
            continue;
        }
        main_[a] = data[i];
    }
    return allTaken;
}

bool Sle4442::protect(std::size_t address, uint8_t currentValue) {
    if (!open_ || address >= kProtectableSize || main_[address] != currentValue) return false;
    protectionBits_ |= 1u << address;
    return true;
}

bool Sle4442::changePsc(const Psc& psc) {
    if (!open_) return false;
    pscDigest_ = SecretDigest(psc);
    return true;
}

void Sle4442::setPsc(const Psc& psc) { pscDigest_ = SecretDigest(psc); }

void Sle4442::prepare(std::span<const uint8_t> data, std::size_t address) {
    for (std::size_t i = 0; i < data.size() && address + i < kMainSize; ++i) main_[address + i] = data[i];
}

nlohmann::json Sle4442::toJson() const {
    nlohmann::json protectedBytes = nlohmann::json::array();
    for (std::size_t a = 0; a < kProtectableSize; ++a)
        if (isProtected(a)) protectedBytes.push_back(a);
    return {
        {"type", "sle4442"},
        {"main", ToHex(main_)},
        {"protected", protectedBytes},
        {"pscDigest", pscDigest_},
        {"attemptsLeft", attempts_},
    };
}

std::optional<Sle4442> Sle4442::fromJson(const nlohmann::json& doc) {
    if (!doc.is_object() || doc.value("type", "") != "sle4442") return std::nullopt;
    auto main = FromHex(doc.value("main", ""));
    if (!main || main->size() != kMainSize) return std::nullopt;
    Sle4442 card;
    std::copy(main->begin(), main->end(), card.main_.begin());
    card.pscDigest_ = doc.value("pscDigest", "");
    int attempts = doc.value("attemptsLeft", kAttempts);
    card.attempts_ = std::clamp(attempts, 0, kAttempts);
    if (auto p = doc.find("protected"); p != doc.end() && p->is_array())
        for (const auto& a : *p)
            if (a.is_number_unsigned() && a.get<unsigned>() < kProtectableSize) card.protectionBits_ |= 1u << a.get<unsigned>();
    return card;
}

bool Card24c64::read(std::size_t address, std::size_t length, uint8_t* out) const {
    if (address > kSize || length > kSize - address) return false;
    std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(address), length, out);
    return true;
}

nlohmann::json Card24c64::toJson() const { return {{"type", "24c64"}, {"memory", ToHex(memory)}}; }

std::optional<Card24c64> Card24c64::fromJson(const nlohmann::json& doc) {
    if (!doc.is_object() || doc.value("type", "") != "24c64") return std::nullopt;
    auto mem = FromHex(doc.value("memory", ""));
    if (!mem || mem->size() != kSize) return std::nullopt;
    Card24c64 card;
    std::copy(mem->begin(), mem->end(), card.memory.begin());
    return card;
}

}  // namespace vt::dev
