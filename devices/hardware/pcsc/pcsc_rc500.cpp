#include "hardware/pcsc/pcsc_rc500.h"

#include <algorithm>

#include "hardware/pcsc/card_commands.h"
#include "hardware/pcsc/reader_for_port.h"

namespace vt::dev {
namespace {

using namespace pcsc;

struct ClassicKind {
    uint16_t cardName;  // PC/SC card name in the storage card's answer to reset
    uint8_t atqa0, sak;
};
constexpr ClassicKind kClassicKinds[] = {{0x0001, 0x04, 0x08}, {0x0002, 0x02, 0x18}, {0x0026, 0x04, 0x09}};

// The Mifare Classic named by a storage card's answer to reset, if it names one.
const ClassicKind* classicKind(const Bytes& atr) {
    constexpr std::size_t kRid = 7, kName = 13;
    static constexpr uint8_t rid[] = {0xA0, 0x00, 0x00, 0x03, 0x06};
    if (atr.size() < kName + 2 || !std::equal(std::begin(rid), std::end(rid), atr.begin() + kRid)) return nullptr;
    uint16_t name = static_cast<uint16_t>(atr[kName] << 8 | atr[kName + 1]);
    for (const auto& k : kClassicKinds)
        if (k.cardName == name) return &k;
    return nullptr;
}

// First block of a sector (sectors 32 to 39 of a 4K card have 16 blocks).
int firstBlock(int sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }

bool refusal(uint16_t sw) { return sw == kSwFailed || sw == kSwSecurity || sw == 0x6983; }

}  // namespace

uint8_t PcscRc500::failed(LONG rc) {
    switch (ClassifyFailure(rc)) {
        case Failure::Unreachable: forgetCard(); return kRc500NoReader;
        case Failure::NoCard: forgetCard(); return kRc500NoCard;
        case Failure::Transfer: break;
    }
    return kRc500Transfer;
}

uint8_t PcscRc500::failed(const Answer& answer) {
    return answer.rc != SCARD_S_SUCCESS ? failed(answer.rc) : uint8_t{kRc500Transfer};
}

void PcscRc500::forgetCard() {
    card_.disconnect(SCARD_LEAVE_CARD);
    serial_.reset();
    selected_ = false;
    slots_ = {};
}

uint8_t PcscRc500::RC500_232_init(int port, long) {
    if (open_) return kRc500PortBusy;
    if (port < 1 || port > 255) return kRc500BadArgument;
    open_ = true;
    configured_ = false;
    context_.emplace();
    reader_ = FindReader(*context_, port).value_or("");
    return reader_.empty() ? kRc500NoReader : kRc500Ok;
}

uint8_t PcscRc500::RC500_232_config() {
    if (!open_ || reader_.empty()) return kRc500NoReader;
    forgetCard();  // the field comes on: a card in it starts afresh
    bool present = false;
    configured_ = context_->cardPresent(reader_, present) == SCARD_S_SUCCESS;
    return configured_ ? kRc500Ok : kRc500NoReader;
}

uint8_t PcscRc500::RC500_232_request(uint8_t mode, uint8_t* tagType) {
    if (mode != kRc500RequestIdle && mode != kRc500RequestAll) return kRc500BadArgument;
    if (!open_ || !configured_) return kRc500NoReader;
    if (!card_.connected()) {
        forgetCard();
        LONG rc = card_.connect(*context_, reader_, SCARD_SHARE_EXCLUSIVE, SCARD_RESET_CARD);
        if (rc == SCARD_E_SHARING_VIOLATION) return kRc500PortBusy;
        if (rc != SCARD_S_SUCCESS) return failed(rc);
    }
    if (tagType) {
        const ClassicKind* kind = classicKind(card_.atr());
        tagType[0] = kind ? kind->atqa0 : 0;
        tagType[1] = tagType[2] = tagType[3] = 0;
    }
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_anticoll(uint8_t, uint32_t* serial) {
    if (!card_.connected()) return kRc500NoCard;
    static constexpr uint8_t getUid[] = {kClass, kInsGetData, 0x00, 0x00, 0x00};
    Answer a = card_.transmit(getUid);
    if (!a.ok()) return a.exchanged() ? uint8_t{kRc500NoCard} : failed(a);
    const Bytes& uid = a.data;
    if (uid.size() != 4 && uid.size() != 7 && uid.size() != 10) return kRc500Transfer;
    // A longer UID shows at the first level as the cascade tag and its first three bytes.
    std::array<uint8_t, 4> first = uid.size() == 4 ? std::array<uint8_t, 4>{uid[0], uid[1], uid[2], uid[3]}
                                                   : std::array<uint8_t, 4>{0x88, uid[0], uid[1], uid[2]};
    serial_ = uint32_t{first[0]} | uint32_t{first[1]} << 8 | uint32_t{first[2]} << 16 | uint32_t{first[3]} << 24;
    selected_ = false;
    if (serial) *serial = *serial_;
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_select(uint32_t serial, uint8_t* size) {
    if (!card_.connected() || !serial_ || *serial_ != serial) return kRc500NoCard;
    const ClassicKind* kind = classicKind(card_.atr());
    if (!kind) return kRc500NoCard;  // another kind of card: no Mifare Classic to select
    selected_ = true;
    if (size) {
        size[0] = kind->sak;
        size[1] = size[2] = size[3] = 0;
    }
    return kRc500Ok;
}

std::optional<uint8_t> PcscRc500::slotFor(const Key& key, uint8_t& result) {
    for (std::size_t s = 0; s < slots_.size(); ++s)
        if (slots_[s] == key) return static_cast<uint8_t>(s);
    std::size_t s = nextSlot_;
    nextSlot_ = (nextSlot_ + 1) % slots_.size();
    Bytes load = {kClass, kInsLoadKeys, kVolatileKey, static_cast<uint8_t>(s), 6};
    load.insert(load.end(), key.begin(), key.end());
    Answer a = card_.transmit(load);
    if (!a.ok()) {
        slots_[s].reset();
        result = failed(a);
        return std::nullopt;
    }
    slots_[s] = key;
    return static_cast<uint8_t>(s);
}

uint8_t PcscRc500::RC500_232_authkey(uint8_t mode, uint8_t sector, const uint8_t* key) {
    if ((mode != kRc500KeyA && mode != kRc500KeyB) || !key || sector >= 40) return kRc500BadArgument;
    if (!card_.connected() || !selected_) return kRc500NoCard;
    Key k;
    std::copy(key, key + k.size(), k.begin());
    uint8_t result = kRc500Ok;
    auto slot = slotFor(k, result);
    if (!slot) return result;
    const Bytes authenticate = {kClass, kInsGeneralAuthenticate, 0x00, 0x00, 0x05, kAuthenticateVersion, 0x00,
                                static_cast<uint8_t>(firstBlock(sector)), mode == kRc500KeyA ? kKeyTypeA : kKeyTypeB,
                                *slot};
    Answer a = card_.transmit(authenticate);
    if (a.ok()) return kRc500Ok;
    if (a.exchanged() && refusal(a.sw)) {
        selected_ = false;  // the card fell back to idle: it must be selected again
        return kRc500AuthFailed;
    }
    return failed(a);
}

uint8_t PcscRc500::RC500_232_read(uint8_t block, uint8_t* data) {
    if (!data) return kRc500BadArgument;
    if (!card_.connected()) return kRc500NoCard;
    const uint8_t read[] = {kClass, kInsReadBinary, 0x00, block, 16};
    Answer a = card_.transmit(read);
    if (a.ok() && a.data.size() == 16) {
        std::copy(a.data.begin(), a.data.end(), data);
        return kRc500Ok;
    }
    if (a.exchanged() && refusal(a.sw)) return kRc500AccessDenied;
    return failed(a);
}

uint8_t PcscRc500::RC500_232_write(uint8_t block, const uint8_t* data) {
    if (!data) return kRc500BadArgument;
    if (!card_.connected()) return kRc500NoCard;
    Bytes update = {kClass, kInsUpdateBinary, 0x00, block, 16};
    update.insert(update.end(), data, data + 16);
    Answer a = card_.transmit(update);
    if (a.ok()) return kRc500Ok;
    if (a.exchanged() && refusal(a.sw)) return kRc500AccessDenied;
    return failed(a);
}

uint8_t PcscRc500::RC500_232_alarm(uint8_t, uint8_t, uint8_t, uint8_t) {
    if (!open_ || !configured_) return kRc500NoReader;
    if (!card_.connected() || reader_.find("ACR122") == std::string::npos) return kRc500Ok;
    // Green LED blinks once for 100 ms with the buzzer on; final LED state unchanged.
    static constexpr uint8_t signal[] = {kClass, kInsReaderControl, kP1LedBuzzer, 0xA0, 0x04, 0x01, 0x01, 0x01, 0x01};
    card_.transmit(signal);
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_reset(uint8_t) {
    if (!open_) return kRc500NoReader;
    card_.disconnect(SCARD_RESET_CARD);
    forgetCard();
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_close() {
    if (!open_) return kRc500NoReader;
    forgetCard();
    configured_ = false;
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_exit() {
    if (!open_) return kRc500NoReader;
    card_.disconnect(SCARD_RESET_CARD);
    forgetCard();
    context_.reset();
    reader_.clear();
    open_ = configured_ = false;
    return kRc500Ok;
}

}  // namespace vt::dev
