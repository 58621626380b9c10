#include "simulated/vpcd/virtual_memory_card.h"

#include "hardware/pcsc/card_commands.h"
#include "simulated/workstation/device_answer.h"

namespace vt::dev::vpcd {

using namespace pcsc;

namespace {

std::optional<ContactCard> cardInReader() {
    return DeviceAnswer<std::optional<ContactCard>>(std::nullopt, [] {
        ContactReaderStation station;
        return station.port() ? station.card() : std::nullopt;
    });
}

constexpr uint8_t kCardTypeSmallTwoWire = 0x01;  // 2-wire cards up to 16 kbit: a 24C64 reads the same way here

}  // namespace

bool VirtualMemoryCard::present() { return cardInReader().has_value(); }

Bytes VirtualMemoryCard::atr() {
    auto card = cardInReader();
    if (card && std::holds_alternative<Sle4442>(*card)) return Bytes(kSle4442Atr.begin(), kSle4442Atr.end());
    return Bytes(kTwoWireAtr.begin(), kTwoWireAtr.end());
}

void VirtualMemoryCard::powerOn() {
    powerOff();
    port_ = DeviceAnswer(0, [] { return ContactReaderStation().port().value_or(0); });
    if (port_ > 0) handle_ = reader_.ic_init(static_cast<int16_t>(port_ - 1), SimulatedContactReader::kBaud);
}

void VirtualMemoryCard::powerOff() {
    if (handle_) reader_.ic_exit(handle_);
    handle_ = 0;
    cardType_ = 0;
}

Bytes VirtualMemoryCard::failure(int16_t result) {
    switch (result) {
        case SimulatedContactReader::kBadAddress: return Response(kSwWrongParameters);
        case SimulatedContactReader::kCardRefused: return Response(kSwSecurity);
        default: return Response(0x6F00);  // the reader or the card did not answer
    }
}

std::optional<uint8_t> VirtualMemoryCard::errorCounter() {
    return DeviceAnswer<std::optional<uint8_t>>(std::nullopt, []() -> std::optional<uint8_t> {
        auto card = ContactReaderStation().sle4442();
        if (!card) return std::nullopt;
        return static_cast<uint8_t>((1 << card->attemptsLeft()) - 1);
    });
}

std::optional<Bytes> VirtualMemoryCard::answer(const Bytes& bytes) {
    auto c = CommandApdu::Parse(bytes);
    if (!c) return Response(kSwWrongLength);
    if (c->cla != kClass) return Response(0x6E00);
    if (!handle_) return Response(0x6F00);
    switch (c->ins) {
        case kInsSelectCardType: return selectCardType(*c);
        case kInsReadMemory: return readMemory(*c);
        case kInsReadErrorCounter: return readErrorCounter(*c);
        case kInsPresentCode: return presentCode(*c);
        case kInsWriteMemory: return writeMemory(*c);
        default: return Response(kSwUnknownInstruction);
    }
}

std::optional<Bytes> VirtualMemoryCard::selectCardType(const CommandApdu& c) {
    if (c.data.size() != 1) return Response(kSwWrongLength);
    uint8_t type = c.data[0];
    if (type != kCardTypeSle4442 && type != kCardTypeTwoWire && type != kCardTypeSmallTwoWire)
        return Response(kSwNotSupported);
    powerOn();  // selecting a card type resets the card
    if (!handle_) return Response(0x6F00);
    cardType_ = type;
    return Response(kSwOk);
}

std::optional<Bytes> VirtualMemoryCard::readMemory(const CommandApdu& c) {
    if (!c.le || !c.data.empty()) return Response(kSwWrongLength);
    int address = c.p1 << 8 | c.p2;
    auto length = static_cast<int16_t>(*c.le);
    Bytes data(static_cast<std::size_t>(length));
    if (cardType_ == kCardTypeSle4442) {
        if (int16_t r = reader_.srd_4442(handle_, static_cast<int16_t>(address), length, data.data())) return failure(r);
        // The protection memory follows: bit i set = byte i can still change.
        auto card = DeviceAnswer<std::optional<Sle4442>>(std::nullopt, [] { return ContactReaderStation().sle4442(); });
        for (std::size_t b = 0; b < 4; ++b) {
            uint8_t bits = 0;
            for (std::size_t i = 0; i < 8; ++i)
                if (card && !card->isProtected(8 * b + i)) bits |= static_cast<uint8_t>(1u << i);
            data.push_back(bits);
        }
        return Response(kSwOk, data);
    }
    if (cardType_ == kCardTypeTwoWire || cardType_ == kCardTypeSmallTwoWire) {
        if (int16_t r = reader_.srd_24c64(handle_, static_cast<int16_t>(address), length, data.data())) return failure(r);
        return Response(kSwOk, data);
    }
    return Response(0x6986);  // no card type selected: the reader cannot read a memory card
}

std::optional<Bytes> VirtualMemoryCard::readErrorCounter(const CommandApdu& c) {
    if (cardType_ != kCardTypeSle4442) return Response(0x6986);
    if (!c.data.empty()) return Response(kSwWrongLength);
    auto counter = errorCounter();
    if (!counter) return Response(0x6F00);
    return Response(kSwOk, {*counter, 0x00, 0x00, 0x00});
}

std::optional<Bytes> VirtualMemoryCard::presentCode(const CommandApdu& c) {
    if (cardType_ != kCardTypeSle4442) return Response(0x6986);
    if (c.data.size() != 3) return Response(kSwWrongLength);
    int16_t r = reader_.csc_4442(handle_, 3, c.data.data());
    if (r == 0) return Response(static_cast<uint16_t>(0x9000 | kCounterAccepted));
    if (r != SimulatedContactReader::kCardRefused) return failure(r);
    auto counter = errorCounter();
    return counter ? Response(static_cast<uint16_t>(0x9000 | *counter)) : Response(0x6F00);
}

std::optional<Bytes> VirtualMemoryCard::writeMemory(const CommandApdu& c) {
    if (cardType_ != kCardTypeSle4442) return Response(kSwNotSupported);
    if (c.data.empty()) return Response(kSwWrongLength);
    int address = c.p1 << 8 | c.p2;
    int16_t r = reader_.swr_4442(handle_, static_cast<int16_t>(address), static_cast<int16_t>(c.data.size()), c.data.data());
    return r == 0 ? Response(kSwOk) : failure(r);
}

}  // namespace vt::dev::vpcd
