#include "simulated/mifare/mifare_classic.h"

#include <algorithm>

namespace vt::dev {
namespace {

// Manufacturer bytes after UID, BCC, SAK and ATQA in block 0.
constexpr std::array<uint8_t, 8> kManufacturerData = {0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
constexpr uint8_t kSak = 0x08;  // Mifare Classic 1K
constexpr uint8_t kAtqa0 = 0x04;
constexpr uint8_t kAtqa1 = 0x00;

int sectorOf(int block) { return block / kMifareBlocksPerSector; }
bool validBlock(int block) { return block >= 0 && block < kMifareBlocks; }

}  // namespace

std::optional<std::array<uint8_t, 4>> DecodeAccessConditions(const uint8_t* a) {
    uint8_t c1 = a[1] >> 4, c2 = a[2] & 0x0F, c3 = a[2] >> 4;
    uint8_t nc1 = a[0] & 0x0F, nc2 = a[0] >> 4, nc3 = a[1] & 0x0F;
    if ((c1 ^ nc1) != 0x0F || (c2 ^ nc2) != 0x0F || (c3 ^ nc3) != 0x0F) return std::nullopt;
    std::array<uint8_t, 4> out{};
    for (int b = 0; b < 4; ++b)
        out[b] = static_cast<uint8_t>((((c1 >> b) & 1) << 2) | (((c2 >> b) & 1) << 1) | ((c3 >> b) & 1));
    return out;
}

std::array<uint8_t, 3> EncodeAccessConditions(const std::array<uint8_t, 4>& conditions) {
    uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (int b = 0; b < 4; ++b) {
        c1 |= static_cast<uint8_t>(((conditions[b] >> 2) & 1) << b);
        c2 |= static_cast<uint8_t>(((conditions[b] >> 1) & 1) << b);
        c3 |= static_cast<uint8_t>((conditions[b] & 1) << b);
    }
    return {static_cast<uint8_t>(((~c2 & 0x0F) << 4) | (~c1 & 0x0F)),
            static_cast<uint8_t>((c1 << 4) | (~c3 & 0x0F)),
            static_cast<uint8_t>((c3 << 4) | c2)};
}

MifareClassic1K MifareClassic1K::Factory(const MifareUid& uid) {
    MifareClassic1K card;
    MifareBlock& b0 = card.mem_[0];
    for (int i = 0; i < 4; ++i) b0[i] = uid[i];
    b0[4] = uid[0] ^ uid[1] ^ uid[2] ^ uid[3];
    b0[5] = kSak;
    b0[6] = kAtqa0;
    b0[7] = kAtqa1;
    for (int i = 0; i < 8; ++i) b0[8 + i] = kManufacturerData[i];
    for (int s = 0; s < kMifareSectors; ++s) {
        MifareBlock& t = card.mem_[TrailerBlock(s)];
        for (int i = 0; i < 6; ++i) t[i] = t[10 + i] = kTransportKey[i];
        for (int i = 0; i < 4; ++i) t[6 + i] = kTransportAccessBytes[i];
    }
    return card;
}

MifareClassic1K MifareClassic1K::FromMemory(const MifareMemory& memory) {
    MifareClassic1K card;
    card.mem_ = memory;
    return card;
}

MifareUid MifareClassic1K::uid() const { return {mem_[0][0], mem_[0][1], mem_[0][2], mem_[0][3]}; }

bool MifareClassic1K::wakeUp(bool all) {
    if (proto_.state == State::Halt && !all) return false;
    if (proto_.state != State::Idle && proto_.state != State::Halt) {
        // A card that is already talking ignores REQA/WUPA.
        return false;
    }
    proto_ = Protocol{State::Ready, -1, MifareKeyType::A};
    return true;
}

std::optional<MifareUid> MifareClassic1K::anticollision() const {
    if (proto_.state != State::Ready) return std::nullopt;
    return uid();
}

bool MifareClassic1K::select(const MifareUid& wanted) {
    if (proto_.state != State::Ready) return false;
    if (wanted != uid()) {
        // Another card is addressed: this one falls back to idle.
        refuse();
        return false;
    }
    proto_.state = State::Active;
    return true;
}

std::optional<std::array<uint8_t, 4>> MifareClassic1K::conditions(int sector) const {
    return DecodeAccessConditions(&mem_[TrailerBlock(sector)][6]);
}

bool MifareClassic1K::keyBReadable(int sector) const {
    auto c = conditions(sector);
    return c && (*c)[3] <= 2;  // trailer conditions 000, 001, 010
}

bool MifareClassic1K::authenticate(MifareKeyType key, int sector, const MifareKey& value) {
    if ((proto_.state != State::Active && proto_.state != State::Authenticated) || sector < 0 ||
        sector >= kMifareSectors || !conditions(sector)) {
        refuse();
        return false;
    }
    const MifareBlock& t = mem_[TrailerBlock(sector)];
    int offset = key == MifareKeyType::A ? 0 : 10;
    for (int i = 0; i < 6; ++i) {
        if (t[offset + i] != value[i]) {
            refuse();
            return false;
        }
    }
    proto_ = Protocol{State::Authenticated, sector, key};
    return true;
}

bool MifareClassic1K::allowed(Right right) const {
    // A key B that can be read from the trailer is plain data: the card grants
    // nothing to a session opened with it.
    if (proto_.key == MifareKeyType::B && keyBReadable(proto_.sector)) return false;
    switch (right) {
        case Right::Never: return false;
        case Right::KeyA: return proto_.key == MifareKeyType::A;
        case Right::KeyB: return proto_.key == MifareKeyType::B;
        case Right::Both: return true;
    }
    return false;
}

bool MifareClassic1K::accessible(int block) const {
    return proto_.state == State::Authenticated && validBlock(block) && sectorOf(block) == proto_.sector;
}

namespace {

// Data blocks: read, write.
struct DataRights {
    int read, write;
};
// Trailer: key A write, access bytes read, access bytes write, key B read, key B write.
struct TrailerRights {
    int keyAWrite, accessRead, accessWrite, keyBRead, keyBWrite;
};
// 0 never, 1 key A, 2 key B, 3 both (the order of MifareClassic1K::Right).
constexpr DataRights kDataRights[8] = {
    {3, 3}, {3, 0}, {3, 0}, {2, 2}, {3, 2}, {2, 0}, {3, 2}, {0, 0},
};
constexpr TrailerRights kTrailerRights[8] = {
    {1, 1, 0, 1, 1}, {1, 1, 1, 1, 1}, {0, 1, 0, 1, 0}, {2, 3, 2, 0, 2},
    {2, 3, 0, 0, 2}, {0, 3, 2, 0, 0}, {0, 3, 0, 0, 0}, {0, 3, 0, 0, 0},
};

}  // namespace

bool MifareClassic1K::read(int block, MifareBlock& out) {
    if (!accessible(block)) {
        refuse();
        return false;
    }
    auto cond = conditions(proto_.sector);
    int inSector = block % kMifareBlocksPerSector;
    const MifareBlock& stored = mem_[static_cast<std::size_t>(block)];
    if (!IsTrailerBlock(block)) {
        if (!allowed(static_cast<Right>(kDataRights[(*cond)[inSector]].read))) {
            refuse();
            return false;
        }
        out = stored;
        return true;
    }
    const TrailerRights& r = kTrailerRights[(*cond)[3]];
    out.fill(0);  // key A never leaves the card
    if (allowed(static_cast<Right>(r.accessRead)))
        for (int i = 6; i < 10; ++i) out[i] = stored[i];
    if (allowed(static_cast<Right>(r.keyBRead)))
        for (int i = 10; i < 16; ++i) out[i] = stored[i];
    return true;
}

bool MifareClassic1K::write(int block, const MifareBlock& data) { return program(block, data, kMifareBlockSize); }

bool MifareClassic1K::tornWrite(int block, const MifareBlock& data, int bytesProgrammed) {
    const bool accepted = program(block, data, std::clamp(bytesProgrammed, 0, kMifareBlockSize));
    powerOff();
    return accepted;
}

bool MifareClassic1K::program(int block, const MifareBlock& data, int bytes) {
    if (!accessible(block) || block == 0) {
        refuse();
        return false;
    }
    auto cond = conditions(proto_.sector);
    int inSector = block % kMifareBlocksPerSector;
    MifareBlock& stored = mem_[static_cast<std::size_t>(block)];
    MifareBlock next = stored;
    if (!IsTrailerBlock(block)) {
        if (!allowed(static_cast<Right>(kDataRights[(*cond)[inSector]].write))) {
            refuse();
            return false;
        }
        next = data;
    } else {
        const TrailerRights& r = kTrailerRights[(*cond)[3]];
        bool keyA = allowed(static_cast<Right>(r.keyAWrite));
        bool access = allowed(static_cast<Right>(r.accessWrite));
        bool keyB = allowed(static_cast<Right>(r.keyBWrite));
        if (!keyA && !access && !keyB) {
            refuse();
            return false;
        }
        if (keyA) std::copy(data.begin(), data.begin() + 6, next.begin());
        if (access) std::copy(data.begin() + 6, data.begin() + 10, next.begin() + 6);
        if (keyB) std::copy(data.begin() + 10, data.end(), next.begin() + 10);
    }
    // The EEPROM takes the block from its first byte on; an interrupted write
    // leaves the rest as it was.
    std::copy(next.begin(), next.begin() + bytes, stored.begin());
    return true;
}

void MifareClassic1K::halt() {
    if (proto_.state == State::Active || proto_.state == State::Authenticated)
        proto_ = Protocol{State::Halt, -1, MifareKeyType::A};
}

}  // namespace vt::dev
