#include "hardware/pcsc/pcsc_rc500.h"

#include <algorithm>

#include "hardware/pcsc/answer_to_reset.h"
#include "hardware/pcsc/card_commands.h"
#include "hardware/pcsc/reader_for_port.h"

namespace vt::dev {
namespace {

using namespace pcsc;

// First block of a sector (sectors 32 to 39 of a 4K card have 16 blocks).
int firstBlock(int sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }

}  // namespace

bool PcscRc500::refusal(uint16_t sw) const { return IsRefusal(*profile_.profile, sw); }

uint8_t PcscRc500::failed(LONG rc) {
    switch (ClassifyFailure(rc)) {
        case Failure::Unreachable: disconnect(); return kRc500NoReader;
        case Failure::NoCard: disconnect(); return kRc500NoCard;
        case Failure::Transfer: break;
    }
    if (!card_.connected()) forgetCardState();  // given up after its bound
    return kRc500Transfer;
}

uint8_t PcscRc500::failed(const Answer& answer) {
    return answer.rc != SCARD_S_SUCCESS ? failed(answer.rc) : uint8_t{kRc500Transfer};
}

void PcscRc500::forgetCardState() {
    serial_.reset();
    selected_ = false;
    loaded_ = {};
    nextKey_ = 0;
}

void PcscRc500::disconnect() {
    // A sector opened on this connection would stay open to the next program
    // until pcscd powers the card down: power it down now.
    card_.disconnect(sectorOpened_ ? SCARD_UNPOWER_CARD : SCARD_LEAVE_CARD);
    forgetCardState();
    reactivate_ = sectorOpened_ = false;
}

uint8_t PcscRc500::RC500_232_init(int port, long) {
    if (open_) return kRc500PortBusy;
    if (port < 1 || port > 255) return kRc500BadArgument;
    open_ = true;
    configured_ = false;
    context_.emplace();
    reader_ = FindReader(*context_, port).value_or("");
    profile_ = reader_.empty() ? ProfileChoice{&GenericProfile(), {}, {}} : ProfileForReader(reader_);
    return reader_.empty() ? kRc500NoReader : kRc500Ok;
}

uint8_t PcscRc500::RC500_232_config() {
    if (!open_ || reader_.empty()) return kRc500NoReader;
    bool present = false;
    configured_ = context_->cardPresent(reader_, present) == SCARD_S_SUCCESS;
    return configured_ ? kRc500Ok : kRc500NoReader;
}

uint8_t PcscRc500::RC500_232_request(uint8_t mode, uint8_t* tagType) {
    if (mode != kRc500RequestIdle && mode != kRc500RequestAll) return kRc500BadArgument;
    if (!open_ || !configured_) return kRc500NoReader;
    if (!card_.connected()) {
        forgetCardState();
        reactivate_ = sectorOpened_ = false;
        LONG rc = card_.connect(*context_, reader_, SCARD_SHARE_EXCLUSIVE);
        if (rc == SCARD_E_SHARING_VIOLATION) return kRc500PortBusy;
        if (rc != SCARD_S_SUCCESS) return failed(rc);
    } else if (reactivate_) {
        // The card lost its state (a refused key leaves it idle): wake it again on
        // this connection.
        forgetCardState();
        LONG rc = card_.reconnect(SCARD_SHARE_EXCLUSIVE, SCARD_RESET_CARD);
        if (rc != SCARD_S_SUCCESS) return failed(rc);
        reactivate_ = sectorOpened_ = false;
    }
    if (tagType) {
        const ClassicKind* kind = MifareClassicOf(card_.atr());
        tagType[0] = kind ? kind->atqa0 : 0;
        tagType[1] = tagType[2] = tagType[3] = 0;
    }
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_anticoll(uint8_t, uint32_t* serial) {
    if (!card_.connected() || reactivate_) return kRc500NoCard;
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
    const ClassicKind* kind = MifareClassicOf(card_.atr());
    if (!kind) return kRc500NoCard;  // another kind of card: no Mifare Classic to select
    selected_ = true;
    if (size) {
        size[0] = kind->sak;
        size[1] = size[2] = size[3] = 0;
    }
    return kRc500Ok;
}

std::optional<uint8_t> PcscRc500::keyNumberFor(const Key& key, uint8_t keyType, uint8_t& result) {
    const ReaderProfile& p = *profile_.profile;
    const std::size_t entries = KeyEntries(p);
    if (p.keysByType) {
        std::size_t entry = keyType == kKeyTypeA ? 0 : 1;
        if (loaded_[entry] == key) return p.typedKeyNumber;
    } else {
        for (std::size_t i = 0; i < entries; ++i)
            if (loaded_[i] == key) return p.keyNumbers[i];
    }
    KeyLoad load = LoadKeyCommand(p, entries ? nextKey_++ % entries : 0, keyType, key);
    Answer a = card_.transmit(load.command);
    if (!a.ok()) {
        loaded_[load.entry].reset();
        result = failed(a);
        return std::nullopt;
    }
    loaded_[load.entry] = key;
    return load.keyNumber;
}

uint8_t PcscRc500::authenticate(uint8_t block, uint8_t keyType, uint8_t keyNumber) {
    Answer a = card_.transmit(AuthenticateCommand(*profile_.profile, block, keyType, keyNumber));
    if (a.ok()) {
        sectorOpened_ = true;
        return kRc500Ok;
    }
    if (a.exchanged() && refusal(a.sw)) {
        selected_ = false;  // the card fell back to idle: it must be activated again
        return kRc500AuthFailed;
    }
    return failed(a);
}

uint8_t PcscRc500::RC500_232_authkey(uint8_t mode, uint8_t sector, const uint8_t* key) {
    if ((mode != kRc500KeyA && mode != kRc500KeyB) || !key || sector >= 40) return kRc500BadArgument;
    if (!card_.connected() || !selected_) return kRc500NoCard;
    Key k;
    std::copy(key, key + k.size(), k.begin());
    uint8_t keyType = mode == kRc500KeyA ? kKeyTypeA : kKeyTypeB;
    uint8_t result = kRc500Ok;
    auto number = keyNumberFor(k, keyType, result);
    if (!number) return result;
    return authenticate(static_cast<uint8_t>(firstBlock(sector)), keyType, *number);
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
    const auto& signal = profile_.profile->signal;
    if (card_.connected() && !signal.empty()) card_.transmit(signal);  // its answer changes nothing
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_reset(uint8_t) {
    if (!open_) return kRc500NoReader;
    if (card_.connected()) reactivate_ = true;
    serial_.reset();
    selected_ = false;
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_close() {
    if (!open_) return kRc500NoReader;
    configured_ = false;
    return kRc500Ok;
}

uint8_t PcscRc500::RC500_232_exit() {
    if (!open_) return kRc500NoReader;
    disconnect();
    context_.reset();
    reader_.clear();
    profile_ = ProfileChoice{&GenericProfile(), {}, {}};
    open_ = configured_ = false;
    return kRc500Ok;
}

}  // namespace vt::dev
