#include "simulated/vpcd/virtual_mifare_card.h"

#include "simulated/mifare/mifare_encoder_state.h"
#include "hardware/pcsc/card_commands.h"
#include "simulated/workstation/device_answer.h"

namespace vt::dev::vpcd {

using namespace pcsc;

namespace {
constexpr long kModuleBaud = 19200;
}

bool VirtualMifareCard::present() {
    return DeviceAnswer(false, [] {
        MifareEncoderState s = ReadMifareEncoder(DeviceFolder());
        return s.port && s.card && !s.faults.noCard;
    });
}

Bytes VirtualMifareCard::atr() { return Bytes(kMifare1kAtr.begin(), kMifare1kAtr.end()); }

void VirtualMifareCard::powerOn() {
    powerOff();
    std::optional<int> port = DeviceAnswer<std::optional<int>>(std::nullopt, [] { return ReadMifareEncoder(DeviceFolder()).port; });
    if (!port || module_.RC500_232_init(*port, kModuleBaud) != kRc500Ok) return;
    open_ = true;
    uint8_t answer[4];
    uint32_t serial = 0;
    if (module_.RC500_232_config() == kRc500Ok && module_.RC500_232_request(kRc500RequestAll, answer) == kRc500Ok &&
        module_.RC500_232_anticoll(0, &serial) == kRc500Ok && module_.RC500_232_select(serial, answer) == kRc500Ok)
        serial_ = serial;
}

void VirtualMifareCard::powerOff() {
    if (open_) {
        module_.RC500_232_reset(0);
        module_.RC500_232_close();
        module_.RC500_232_exit();
    }
    open_ = false;
    serial_.reset();
}

std::optional<Bytes> VirtualMifareCard::outcome(uint8_t result, const Bytes& data) {
    switch (result) {
        case kRc500Ok: return Response(kSwOk, data);
        case kRc500NoCard: return std::nullopt;  // the card left the field
        case kRc500AuthFailed:
        case kRc500AccessDenied: return Response(kSwFailed);
        case kRc500BadArgument: return Response(kSwWrongParameters);
        default: return Response(0x6F00);  // the reader lost its module or the transfer failed
    }
}

std::optional<Bytes> VirtualMifareCard::answer(const Bytes& bytes) {
    auto c = CommandApdu::Parse(bytes);
    if (!c) return Response(kSwWrongLength);
    if (c->cla != kClass) return Response(0x6E00);
    if (!serial_) return Response(0x6F00);  // powered, but no card could be activated
    switch (c->ins) {
        case kInsGetData: return getData(*c);
        case kInsLoadKeys: return loadKeys(*c);
        case kInsGeneralAuthenticate: return authenticate(*c);
        case kInsReadBinary: return readBinary(*c);
        case kInsUpdateBinary: return updateBinary(*c);
        default: return Response(kSwUnknownInstruction);
    }
}

std::optional<Bytes> VirtualMifareCard::getData(const CommandApdu& c) {
    if (c.p1 != 0x00) return Response(kSwNotSupported);  // only the UID
    if (!c.le || !c.data.empty()) return Response(kSwWrongLength);
    if (*c.le < 4) return Response(static_cast<uint16_t>(0x6C04));
    Bytes uid;
    for (int i = 0; i < 4; ++i) uid.push_back(static_cast<uint8_t>(*serial_ >> (8 * i)));
    return Response(kSwOk, uid);
}

std::optional<Bytes> VirtualMifareCard::loadKeys(const CommandApdu& c) {
    if (c.p1 != kVolatileKey) return Response(kSwNotSupported);  // no key memory that survives power-off
    if (c.p2 >= slots_.size()) return Response(kSwKeyNumber);
    if (c.data.size() != 6) return Response(kSwWrongLength);
    MifareKey key;
    std::copy(c.data.begin(), c.data.end(), key.begin());
    slots_[c.p2] = key;
    return Response(kSwOk);
}

std::optional<Bytes> VirtualMifareCard::authenticate(const CommandApdu& c) {
    if (c.data.size() != 5) return Response(kSwWrongLength);
    if (c.data[0] != kAuthenticateVersion || c.data[1] != 0x00) return Response(kSwWrongParameters);
    uint8_t block = c.data[2], type = c.data[3], slot = c.data[4];
    if (type != kKeyTypeA && type != kKeyTypeB) return Response(kSwWrongParameters);
    if (slot >= slots_.size() || !slots_[slot]) return Response(kSwKeyNumber);
    int sector = block < 128 ? block / 4 : 32 + (block - 128) / 16;
    if (sector >= kMifareSectors) return Response(kSwFailed);  // a 1K card has no such sector
    uint8_t mode = type == kKeyTypeA ? kRc500KeyA : kRc500KeyB;
    return outcome(module_.RC500_232_authkey(mode, static_cast<uint8_t>(sector), slots_[slot]->data()));
}

std::optional<Bytes> VirtualMifareCard::readBinary(const CommandApdu& c) {
    if (c.p1 != 0x00) return Response(kSwWrongParameters);
    if (!c.le || *c.le != kMifareBlockSize || !c.data.empty()) return Response(kSwWrongLength);
    Bytes block(kMifareBlockSize);
    uint8_t result = module_.RC500_232_read(c.p2, block.data());
    return outcome(result, result == kRc500Ok ? block : Bytes{});
}

std::optional<Bytes> VirtualMifareCard::updateBinary(const CommandApdu& c) {
    if (c.p1 != 0x00) return Response(kSwWrongParameters);
    if (c.data.size() != kMifareBlockSize) return Response(kSwWrongLength);
    return outcome(module_.RC500_232_write(c.p2, c.data.data()));
}

}  // namespace vt::dev::vpcd
