#include "simulated/mifare/simulated_rc500.h"

#include <exception>
#include <iostream>

namespace vt::dev {
namespace {

constexpr long kEncoderBaud = 19200;

MifareUid uidFromSerial(uint32_t serial) {
    return {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial >> 16),
            static_cast<uint8_t>(serial >> 24)};
}

}  // namespace

template <class Op>
uint8_t SimulatedRc500::onEncoder(bool needConfigured, Op&& op) {
    if (!open_ || !folder_ || (needConfigured && !configured_)) return kRc500NoReader;
    try {
        refresh();
        MifareEncoderState& s = state_;
        if (!s.port || *s.port != port_ || s.faults.unreachable || baud_ != kEncoderBaud) return kRc500NoReader;
        bool changed = false;
        uint8_t result = op(s, changed);
        dirty_ = dirty_ || changed;
        if (writeThrough_) flush();
        return result;
    } catch (const std::exception&) {
        // A device folder that cannot be read or written is an encoder that does not answer.
        return kRc500NoReader;
    }
}

void SimulatedRc500::refresh() {
    std::optional<nlohmann::json> doc = folder_->readIfChanged(kMifareDocument, version_);
    if (!doc) return;
    try {
        MifareEncoderState theirs = MifareEncoderState::FromJson(*doc);
        state_ = dirty_ ? MergeMifareEncoder(base_, state_, theirs) : theirs;
        base_ = std::move(theirs);
    } catch (...) {
        version_ = DocumentVersion{};  // a damaged document is read again next time
        throw;
    }
}

void SimulatedRc500::flush() {
    if (!dirty_) return;
    folder_->writeOver(kMifareDocument, version_, [this](const nlohmann::json* now) {
        if (now) {
            MifareEncoderState theirs = MifareEncoderState::FromJson(*now);
            state_ = MergeMifareEncoder(base_, state_, theirs);
        }
        return state_.ToJson();
    });
    base_ = state_;
    dirty_ = false;
}

template <class Op>
uint8_t SimulatedRc500::onCard(Op&& op) {
    return onEncoder(true, [&](MifareEncoderState& s, bool& changed) -> uint8_t {
        if (!s.card || s.faults.noCard) {
            chip_ = {};
            return kRc500NoCard;
        }
        if (s.card->placement != placement_) {
            // Another card (or the same one put back): it arrives powered up afresh.
            placement_ = s.card->placement;
            chip_ = {};
        }
        if (cardRemovedNow(s, changed)) return kRc500NoCard;
        MifareClassic1K& chip = s.card->chip;
        chip.setProtocol(chip_);
        uint8_t result = op(s, chip, changed);
        chip_ = s.card ? s.card->chip.protocol() : MifareClassic1K::Protocol{};
        return result;
    });
}

bool SimulatedRc500::cardRemovedNow(MifareEncoderState& s, bool& changed) {
    auto& left = s.faults.commandsBeforeRemoval;
    if (!left) return false;
    changed = true;
    if (*left > 0) {
        --*left;
        return false;
    }
    left.reset();
    s.removeCard();
    chip_ = {};
    return true;
}

uint8_t SimulatedRc500::RC500_232_init(int port, long baud) {
    if (open_) return kRc500PortBusy;
    if (port < 1 || port > 255) return kRc500BadArgument;
    try {
        DeviceFolder folder;
        std::unique_ptr<MifareEncoderClaim> claim = MifareEncoderClaim::Take(folder);
        if (!claim) return kRc500PortBusy;
        if (folder.path() != (folder_ ? folder_->path() : std::filesystem::path())) version_ = DocumentVersion{};
        folder_.emplace(std::move(folder));
        claim_ = std::move(claim);
    } catch (const std::exception&) {
        return kRc500NoReader;
    }
    open_ = true;
    configured_ = false;
    dirty_ = false;
    port_ = port;
    baud_ = baud;
    return kRc500Ok;
}

uint8_t SimulatedRc500::RC500_232_config() {
    uint8_t r = onEncoder(false, [](MifareEncoderState&, bool&) -> uint8_t { return kRc500Ok; });
    configured_ = r == kRc500Ok;
    chip_ = {};  // the field comes on: any card in it starts from power-on
    return r;
}

uint8_t SimulatedRc500::RC500_232_request(uint8_t mode, uint8_t* tagType) {
    if (mode != kRc500RequestIdle && mode != kRc500RequestAll) return kRc500BadArgument;
    return onCard([&](MifareEncoderState&, MifareClassic1K& chip, bool&) -> uint8_t {
        if (!chip.wakeUp(mode == kRc500RequestAll)) return kRc500NoCard;
        if (tagType) {
            const MifareBlock& b0 = chip.memory()[0];
            tagType[0] = b0[6];
            tagType[1] = b0[7];
            tagType[2] = tagType[3] = 0;
        }
        return kRc500Ok;
    });
}

uint8_t SimulatedRc500::RC500_232_anticoll(uint8_t, uint32_t* serial) {
    return onCard([&](MifareEncoderState&, MifareClassic1K& chip, bool&) -> uint8_t {
        auto uid = chip.anticollision();
        if (!uid) return kRc500NoCard;
        if (serial) *serial = uint32_t{(*uid)[0]} | uint32_t{(*uid)[1]} << 8 | uint32_t{(*uid)[2]} << 16 | uint32_t{(*uid)[3]} << 24;
        return kRc500Ok;
    });
}

uint8_t SimulatedRc500::RC500_232_select(uint32_t serial, uint8_t* size) {
    return onCard([&](MifareEncoderState&, MifareClassic1K& chip, bool&) -> uint8_t {
        if (!chip.select(uidFromSerial(serial))) return kRc500NoCard;
        if (size) {
            size[0] = chip.memory()[0][5];  // SAK
            size[1] = size[2] = size[3] = 0;
        }
        return kRc500Ok;
    });
}

uint8_t SimulatedRc500::RC500_232_authkey(uint8_t mode, uint8_t sector, const uint8_t* key) {
    if ((mode != kRc500KeyA && mode != kRc500KeyB) || !key) return kRc500BadArgument;
    MifareKey k;
    std::copy(key, key + 6, k.begin());
    return onCard([&](MifareEncoderState&, MifareClassic1K& chip, bool&) -> uint8_t {
        return chip.authenticate(mode == kRc500KeyA ? MifareKeyType::A : MifareKeyType::B, sector, k) ? kRc500Ok
                                                                                                     : kRc500AuthFailed;
    });
}

uint8_t SimulatedRc500::RC500_232_read(uint8_t block, uint8_t* data) {
    if (!data) return kRc500BadArgument;
    return onCard([&](MifareEncoderState& s, MifareClassic1K& chip, bool&) -> uint8_t {
        MifareBlock out;
        if (!chip.read(block, out)) return kRc500AccessDenied;
        if (s.faults.flipBit && s.faults.flipBit->block == block) {
            int bit = s.faults.flipBit->bit;
            if (bit >= 0 && bit < 8 * kMifareBlockSize) out[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        std::copy(out.begin(), out.end(), data);
        return kRc500Ok;
    });
}

uint8_t SimulatedRc500::RC500_232_write(uint8_t block, const uint8_t* data) {
    if (!data) return kRc500BadArgument;
    MifareBlock in;
    std::copy(data, data + kMifareBlockSize, in.begin());
    return onCard([&](MifareEncoderState& s, MifareClassic1K& chip, bool& changed) -> uint8_t {
        if (auto& left = s.faults.writesBeforeFailure) {
            if (*left == 0) return kRc500Transfer;
            --*left;
            changed = true;
        }
        // The encoder unplugged, or the card taken away, in the middle of this write:
        // the block keeps what it held.
        if (auto& left = s.faults.writesBeforeUnplug) {
            changed = true;
            if (*left == 0) {
                left.reset();
                s.faults.unreachable = true;
                return kRc500NoReader;
            }
            --*left;
        }
        if (auto& left = s.faults.writesBeforeRemoval) {
            changed = true;
            if (*left == 0) {
                left.reset();
                s.removeCard();
                chip_ = {};
                return kRc500NoCard;
            }
            --*left;
        }
        // Taken away while the block is programmed: the block keeps part old, part new.
        if (auto& tear = s.faults.tear) {
            changed = true;
            if (tear->writes == 0) {
                const int bytes = tear->bytes;
                tear.reset();
                chip.tornWrite(block, in, bytes);
                s.removeCard();
                chip_ = {};
                return kRc500NoCard;
            }
            --tear->writes;
        }
        MifareMemory before = chip.memory();
        if (!chip.write(block, in)) return kRc500AccessDenied;
        if (chip.memory() != before) changed = true;
        return kRc500Ok;
    });
}

uint8_t SimulatedRc500::RC500_232_alarm(uint8_t, uint8_t, uint8_t, uint8_t) {
    return onEncoder(true, [](MifareEncoderState& s, bool& changed) -> uint8_t {
        ++s.alarms;
        changed = true;
        return kRc500Ok;
    });
}

uint8_t SimulatedRc500::RC500_232_reset(uint8_t) {
    if (!open_) return kRc500NoReader;
    chip_ = {};  // field off and on: the card powers up afresh
    return kRc500Ok;
}

uint8_t SimulatedRc500::RC500_232_close() {
    if (!open_) return kRc500NoReader;
    configured_ = false;
    return kRc500Ok;
}

uint8_t SimulatedRc500::RC500_232_exit() {
    if (!open_) return kRc500NoReader;
    try {
        flush();
    } catch (const std::exception& e) {
        std::cerr << "simulated Mifare encoder: the card session's changes are lost: " << e.what() << "\n";
        version_ = DocumentVersion{};
        dirty_ = false;
    }
    // A file's version is no longer exact once it is not held open: the next
    // session loads the document again. The in-memory folder's stays exact.
    version_.release();
    claim_.reset();
    open_ = false;
    configured_ = false;
    chip_ = {};
    return kRc500Ok;
}

SimulatedRc500::~SimulatedRc500() {
    if (open_) RC500_232_exit();
}

}  // namespace vt::dev
