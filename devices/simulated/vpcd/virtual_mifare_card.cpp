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

std::optional<Bytes> VirtualMifareCard::outcome(uint8_t result, const Bytes& data) const {
    switch (result) {
        case kRc500Ok: return Response(kSwOk, data);
        case kRc500NoCard: return std::nullopt;  // the card left the field
        case kRc500AuthFailed:
        case kRc500AccessDenied: return Response(profile_.refusals.empty() ? kSwFailed : profile_.refusals.front());
        case kRc500BadArgument: return Response(kSwWrongParameters);
        default: return Response(0x6F00);  // the reader lost its module or the transfer failed
    }
}

std::optional<Bytes> VirtualMifareCard::answer(const Bytes& bytes) {
    // The older AUTHENTICATE, FF 88 00 block type number, is no well-formed short
    // APDU (its fifth byte is no length): taken apart before the others.
    if (bytes.size() == 6 && bytes[0] == kClass && bytes[1] == kInsAuthenticate) {
        if (!serial_) return Response(0x6F00);
        if (!profile_.obsoleteAuthenticate) return Response(profile_.otherDialect);
        return authenticate(bytes[3], bytes[4], bytes[5]);
    }
    auto c = CommandApdu::Parse(bytes);
    if (!c) return Response(kSwWrongLength);
    if (c->cla != kClass) return Response(0x6E00);
    if (!serial_) return Response(0x6F00);  // powered, but no card could be activated
    switch (c->ins) {
        case kInsGetData: return getData(*c);
        case kInsLoadKeys: return loadKeys(*c);
        case kInsGeneralAuthenticate:
            if (profile_.obsoleteAuthenticate) return Response(profile_.otherDialect);
            return generalAuthenticate(*c);
        case kInsReadBinary: return readBinary(*c);
        case kInsUpdateBinary: return updateBinary(*c);
        case kInsReaderControl: return signal(bytes);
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

std::optional<std::size_t> VirtualMifareCard::keyEntry(uint8_t number, bool forLoading, uint8_t keyType) const {
    if (profile_.keysByType) {
        // Loading names the key type; authenticating names the fixed key number
        // and finds the key of the type it authenticates with.
        uint8_t type = forLoading ? number : keyType;
        if (!forLoading && number != profile_.typedKeyNumber) return std::nullopt;
        if (type == kKeyTypeA) return 0;
        if (type == kKeyTypeB) return 1;
        return std::nullopt;
    }
    for (std::size_t i = 0; i < profile_.keyNumbers.size() && i < keys_.size(); ++i)
        if (profile_.keyNumbers[i] == number) return i;
    return std::nullopt;
}

std::optional<Bytes> VirtualMifareCard::loadKeys(const CommandApdu& c) {
    if (c.data.size() != 6) return Response(kSwWrongLength);
    auto entry = keyEntry(c.p2, true, 0);
    if (c.p1 != profile_.keyStructure || !entry) return Response(profile_.otherDialect);
    MifareKey key;
    std::copy(c.data.begin(), c.data.end(), key.begin());
    keys_[*entry] = key;
    return Response(kSwOk);
}

std::optional<Bytes> VirtualMifareCard::generalAuthenticate(const CommandApdu& c) {
    if (c.data.size() != 5) return Response(kSwWrongLength);
    if (c.data[0] != kAuthenticateVersion || c.data[1] != 0x00) return Response(kSwWrongParameters);
    return authenticate(c.data[2], c.data[3], c.data[4]);
}

std::optional<Bytes> VirtualMifareCard::authenticate(uint8_t block, uint8_t type, uint8_t keyNumber) {
    if (type != kKeyTypeA && type != kKeyTypeB) return Response(profile_.otherDialect);
    auto entry = keyEntry(keyNumber, false, type);
    if (!entry || !keys_[*entry]) return Response(profile_.otherDialect);
    int sector = block < 128 ? block / 4 : 32 + (block - 128) / 16;
    if (sector >= kMifareSectors) return outcome(kRc500AuthFailed);  // a 1K card has no such sector
    uint8_t mode = type == kKeyTypeA ? kRc500KeyA : kRc500KeyB;
    return outcome(module_.RC500_232_authkey(mode, static_cast<uint8_t>(sector), keys_[*entry]->data()));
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

std::optional<Bytes> VirtualMifareCard::signal(const Bytes& command) {
    const auto& own = profile_.signal;
    if (own.empty() || !std::equal(command.begin(), command.end(), own.begin(), own.end()))
        return Response(profile_.otherDialect);
    module_.RC500_232_alarm(1, 37, 3, 1);  // the encoder's signal, counted by the workstation
    return Response(static_cast<uint16_t>(0x9000 | 0x02));  // 90 <LED state>: green on
}

}  // namespace vt::dev::vpcd
