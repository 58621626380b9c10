// What a card's answer to reset, as a PC/SC reader reports it, tells of the
// card: a contactless storage card names itself (PC/SC Part 3: RID A0 00 00 03 06,
// then the standard and a two-byte card name), a synchronous SLE4442 shows its
// own answer to reset. The Mifare reader library selects only a Mifare Classic;
// the contact reader library and the probe tell an SLE4442 by it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::dev::pcsc {

struct ClassicKind {
    const char* name;    // "Mifare Classic 1K"
    uint16_t cardName;   // PC/SC card name in the storage card's answer to reset
    uint8_t atqa0, sak;  // what the card answers a request and a select with
};

// The Mifare Classic a storage card's answer to reset names; nullptr if none.
const ClassicKind* MifareClassicOf(const std::vector<uint8_t>& atr);
// Whether the answer to reset is an SLE4442's (protocol 2-wire, 256 bytes).
bool IsSle4442(const std::vector<uint8_t>& atr);
// The kind of card, for people: "Mifare Classic 1K", "storage card, PC/SC card
// name 00 03 (Mifare Ultralight)", "SLE4442 memory card", "processor card", ...
std::string DescribeCard(const std::vector<uint8_t>& atr);

}  // namespace vt::dev::pcsc
