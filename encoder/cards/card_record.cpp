#include "cards/card_record.h"

#include "cards/protection.h"
#include "vantrel.h"

namespace vt {
namespace {

// Which extension values a long kind stores (bytes 32-47, Mifare cards only).
enum class Extension {
    None,           // short kinds: the fill pattern runs on, the marker stays unset
    Bytes,          // rooms 8-11 in bytes 32-35
    BytesAndPairs,  // and rooms 4-7 as high/low pairs in bytes 36-43
};

struct KindLayout {
    uint8_t kind;
    Extension extension;
    bool optionBit;  // flags bit 1 from bit 1 of the option word
    void (*fill)(CardRecord&, const BuilderSlots&);
};

int16_t highByte(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) >> 8); }
int16_t lowByte(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) & 0xFF); }
int16_t pair(int16_t high, int16_t low) {
    return static_cast<int16_t>(static_cast<uint16_t>(((high & 0xFF) << 8) | (low & 0xFF)));
}
// Two decimal digits in one byte: tens in the high nibble, units in the low one.
int16_t packedDecimal(int16_t v) { return static_cast<int16_t>(((v / 10) * 16 + v % 10) & 0xFF); }

void copyWords(CardRecord& r, int at, const int16_t* from, int n) {
    for (int i = 0; i < n; ++i) r[at + i] = from[i];
}

void fillNothing(CardRecord&, const BuilderSlots&) {}

void fillGuest(CardRecord& r, const BuilderSlots& a) {
    for (int i = 0; i < 4; ++i) {
        r[kWordKindData + 2 * i] = highByte(a.rooms[i]);
        r[kWordKindData + 2 * i + 1] = lowByte(a.rooms[i]);
    }
}

void fillFloor(CardRecord& r, const BuilderSlots& a) {
    r[10] = a.areaNo;
    copyWords(r, 11, a.areaList1, 4);
    copyWords(r, 15, a.auxList, 4);
}

void fillCleanDistrict(CardRecord& r, const BuilderSlots& a) {
    copyWords(r, 11, a.areaList2, 4);
    copyWords(r, 15, a.auxList, 4);
}

void fillBuilding(CardRecord& r, const BuilderSlots& a) {
    copyWords(r, 11, a.areaList1, 4);
    for (int i = 0; i < 4; ++i) r[15 + i] = packedDecimal(a.auxList[i]);
}

void fillInstall(CardRecord& r, const BuilderSlots& a) {
    r[10] = a.areaNo;
    r[11] = highByte(a.rooms[0]);
    r[12] = lowByte(a.rooms[0]);
    r[13] = a.areaList1[0];
    r[14] = a.areaList2[0];
    r[15] = a.cardInfo[1];  // the whole option word
}

void fillLost(CardRecord& r, const BuilderSlots& a) {
    r[10] = a.cardInfo[0];
    if (a.cardInfo[0] == kLostSelectorWithRooms) copyWords(r, 11, a.rooms, 4);
    r[15] = a.rooms[4];
}

// The time card stores six start elements and no end date: the sixth element
// also goes in as its tens (times ten) and its units.
void fillTimeDates(CardRecord& r, const BuilderSlots& a) {
    copyWords(r, kWordStart, a.startTime, 6);
    r[6] = static_cast<int16_t>((a.startTime[5] / 10) * 10);
    r[7] = static_cast<int16_t>(a.startTime[5] % 10);
}

constexpr KindLayout kLayouts[] = {
    {kKindTime, Extension::None, false, &fillNothing},
    {kKindEmergency, Extension::None, false, &fillNothing},
    {kKindGuest, Extension::BytesAndPairs, true, &fillGuest},
    {kKindFloor, Extension::Bytes, true, &fillFloor},
    {kKindCleanDistrict, Extension::Bytes, false, &fillCleanDistrict},
    {kKindBuilding, Extension::BytesAndPairs, false, &fillBuilding},
    {kKindLongOpen, Extension::Bytes, false, &fillNothing},
    {kKindChief, Extension::None, false, &fillNothing},
    {kKindInstall, Extension::Bytes, false, &fillInstall},
    {kKindLost, Extension::None, false, &fillLost},
    {kKindDataCard, Extension::None, false, &fillNothing},
    {kKindGuestLeave, Extension::None, false, &fillNothing},
};

const KindLayout* layoutOf(uint8_t kind) {
    for (const KindLayout& l : kLayouts)
        if (l.kind == kind) return &l;
    return nullptr;
}

void setExtension(CardRecord& r, Extension ext, const int16_t* rooms) {
    if (ext == Extension::None) return;
    bool anySet = false;
    for (int i = 0; i < 4; ++i) {
        r[kWordExtension + i] = rooms[8 + i];
        anySet |= rooms[8 + i] != 0;
    }
    if (ext == Extension::BytesAndPairs) {
        for (int i = 0; i < 4; ++i) {
            r[kWordExtensionPairs + 2 * i] = highByte(rooms[4 + i]);
            r[kWordExtensionPairs + 2 * i + 1] = lowByte(rooms[4 + i]);
            anySet |= rooms[4 + i] != 0;
        }
    }
    r[kWordMarker] = anySet ? kExtensionMarker : 0;
    std::array<uint8_t, 14> bytes{};
    for (int i = 0; i < 14; ++i) bytes[i] = static_cast<uint8_t>(r[kWordExtension + i]);
    Crc16Bytes crc = Crc16Modbus(bytes.data(), bytes.size());
    r[kWordExtensionCheck] = crc.low;
    r[kWordExtensionCheck + 1] = crc.high;
}

int16_t word(const int16_t* record, int i) { return record[i]; }

}  // namespace

BuilderSlots ExportSlots(int32_t areaNo, const int16_t* areaList1, const int16_t* areaList2, const int16_t* rooms,
                         int32_t copyFlag, const int16_t* cardInfo, const int16_t* auxList, int16_t* startTime,
                         int16_t* endTime) {
    startTime[0] = static_cast<int16_t>(startTime[0] - 2000);
    endTime[0] = static_cast<int16_t>(endTime[0] - 2000);
    BuilderSlots slots;
    slots.areaNo = static_cast<int16_t>(areaNo);  // the low 16 bits of the slot
    slots.areaList1 = areaList1;
    slots.areaList2 = areaList2;
    slots.rooms = rooms;
    slots.copyFlag = static_cast<int16_t>(copyFlag);
    slots.cardInfo = cardInfo;
    slots.auxList = auxList;
    slots.startTime = startTime;
    slots.endTime = endTime;
    return slots;
}

bool HasBuilder(uint8_t kind) { return layoutOf(kind) != nullptr; }

CardRecord BuildCardRecord(uint8_t kind, const BuilderSlots& a) {
    const KindLayout* layout = layoutOf(kind);
    CardRecord r;
    // The fill pattern: every word holds its own index until something else is
    // stored there. Short kinds define words 0-31; the pattern simply runs on
    // beyond them, which keeps their extension marker unset.
    for (int i = 0; i < static_cast<int>(r.size()); ++i) r[i] = static_cast<int16_t>(i);
    if (!layout) return r;
    if (kind == kKindTime) {
        fillTimeDates(r, a);
    } else {
        copyWords(r, kWordStart, a.startTime, 5);
        copyWords(r, kWordEnd, a.endTime, 5);
    }
    layout->fill(r, a);
    r[kWordFlags] = a.copyFlag == 1 ? kFlagCopy : 0;
    if (layout->optionBit) r[kWordFlags] |= static_cast<int16_t>(a.cardInfo[1] & kFlagOption);
    setExtension(r, layout->extension, a.rooms);
    return r;
}

int16_t DecodeCardRecord(const int16_t* w, bool hasExtension, const ReadSlots& out) {
    if (word(w, 0) == kEmptyMarker) {
        *out.cardKind = kKindEmpty;
        for (int i = 8; i < 12; ++i) out.rooms[i] = 0;
        return 1;
    }
    int16_t kind = word(w, kWordKind);
    *out.cardKind = kind;
    for (int i = 0; i < 5; ++i) {
        out.startTime[i] = word(w, kWordStart + i);
        out.endTime[i] = word(w, kWordEnd + i);
    }
    out.startTime[0] = static_cast<int16_t>(out.startTime[0] + 2000);
    out.endTime[0] = static_cast<int16_t>(out.endTime[0] + 2000);
    bool extension = hasExtension && word(w, kWordMarker) == kExtensionMarker;
    for (int i = 0; i < 4; ++i) out.rooms[8 + i] = extension ? word(w, kWordExtension + i) : 0;

    switch (kind) {
        case kKindSystem: {
            const int16_t end[5] = {2001, 1, 1, 1, 1};
            for (int i = 0; i < 5; ++i) out.endTime[i] = end[i];
            break;
        }
        case kKindTime:
            out.startTime[5] = word(w, 5);
            for (int i = 0; i < 6; ++i) out.endTime[i] = 0;
            break;
        case kKindEmergency:
        case kKindLongOpen:
        case kKindChief:
        case kKindLost:
        case kKindDataCard:
        case kKindGuestLeave:
            break;
        case kKindGuest:
            for (int i = 0; i < 4; ++i) {
                out.rooms[i] = pair(word(w, 10 + 2 * i), word(w, 11 + 2 * i));
                out.rooms[4 + i] = extension ? pair(word(w, 36 + 2 * i), word(w, 37 + 2 * i)) : 0;
            }
            break;
        case kKindFloor:
            *out.areaNo = word(w, 10);
            for (int i = 0; i < 4; ++i) out.areaList1[i] = word(w, 11 + i);
            break;
        case kKindCleanDistrict:
            for (int i = 0; i < 4; ++i) out.areaList2[i] = word(w, 11 + i);
            break;
        case kKindBuilding:
            for (int i = 0; i < 4; ++i) out.areaList1[i] = word(w, 11 + i);
            break;
        case kKindInstall:
            *out.areaNo = word(w, 10);
            out.rooms[0] = pair(word(w, 11), word(w, 12));
            out.areaList1[0] = word(w, 13);
            out.areaList2[0] = word(w, 14);
            if (extension && out.rooms[0] == 0) {
                // The install card's extension byte 32 names one bit of a 32-bit room mask.
                uint32_t mask = uint32_t{1} << ((word(w, kWordExtension) - 1) & 31);
                for (int i = 0; i < 4; ++i) out.rooms[8 + i] = static_cast<int16_t>((mask >> (8 * i)) & 0xFF);
            }
            break;
        default:
            return VT_CARD_USE_FOR_SYS;
    }
    *out.copyFlag = static_cast<int16_t>(word(w, kWordFlags) & kFlagCopy);
    return 1;
}

}  // namespace vt
