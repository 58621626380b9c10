#include "hardware/pcsc/answer_to_reset.h"

#include <algorithm>
#include <cstdio>

namespace vt::dev::pcsc {
namespace {

constexpr ClassicKind kClassicKinds[] = {
    {"Mifare Classic 1K", 0x0001, 0x04, 0x08},
    {"Mifare Classic 4K", 0x0002, 0x02, 0x18},
    {"Mifare Mini", 0x0026, 0x04, 0x09},
};
// Other storage cards PC/SC Part 3 names, which this library does not write.
struct OtherKind {
    uint16_t cardName;
    const char* name;
};
constexpr OtherKind kOtherKinds[] = {{0x0003, "Mifare Ultralight"}};

constexpr std::size_t kRid = 7, kName = 13;
constexpr uint8_t kStorageRid[] = {0xA0, 0x00, 0x00, 0x03, 0x06};

bool isStorageCard(const std::vector<uint8_t>& atr) {
    return atr.size() >= kName + 2 && std::equal(std::begin(kStorageRid), std::end(kStorageRid), atr.begin() + kRid);
}
uint16_t cardName(const std::vector<uint8_t>& atr) { return static_cast<uint16_t>(atr[kName] << 8 | atr[kName + 1]); }

}  // namespace

const ClassicKind* MifareClassicOf(const std::vector<uint8_t>& atr) {
    if (!isStorageCard(atr)) return nullptr;
    for (const auto& k : kClassicKinds)
        if (k.cardName == cardName(atr)) return &k;
    return nullptr;
}

bool IsSle4442(const std::vector<uint8_t>& atr) {
    static constexpr uint8_t sync[] = {0xA2, 0x13, 0x10, 0x91};
    return std::search(atr.begin(), atr.end(), std::begin(sync), std::end(sync)) != atr.end();
}

std::string DescribeCard(const std::vector<uint8_t>& atr) {
    if (atr.empty()) return "no answer to reset";
    if (const ClassicKind* k = MifareClassicOf(atr)) return k->name;
    if (isStorageCard(atr)) {
        char text[96];
        uint16_t n = cardName(atr);
        const char* known = "";
        for (const auto& o : kOtherKinds)
            if (o.cardName == n) known = o.name;
        std::snprintf(text, sizeof text, "storage card, PC/SC card name %02X %02X%s%s%s", n >> 8, n & 0xFF,
                      *known ? " (" : "", known, *known ? ")" : "");
        return text;
    }
    if (IsSle4442(atr)) return "SLE4442 memory card";
    // A contactless processor card's answer to reset carries T=1 in TD1 (80 01).
    if (atr.size() >= 4 && atr[0] == 0x3B && (atr[1] & 0x80) && atr[2] == 0x80 && atr[3] == 0x01)
        return "contactless processor card (ISO 14443-4)";
    return "a card this library does not know";
}

}  // namespace vt::dev::pcsc
