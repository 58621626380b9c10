// What every kind's record shares: the fill pattern, the dates, the flags byte
// and the extension with its check on the way out; the empty card, the kind, the
// dates, the extension bytes and the copy flag on the way back. The rest is the
// kind's own (card_kinds.h).
#include "cards/card_record.h"

#include "cards/card_kinds.h"
#include "cards/protection.h"
#include "vantrel.h"

namespace vt {
namespace {

using kinds::copyWords;

void layDates(CardRecord& r, CardDates dates, const BuilderSlots& a) {
    if (dates == CardDates::TimeCard) {
        // Six start elements; the sixth also goes in as its tens (times ten) and
        // its units. Words 8 and 9 keep the fill pattern.
        copyWords(&r[kWordStart], a.startTime, 6);
        r[6] = static_cast<int16_t>((a.startTime[5] / 10) * 10);
        r[7] = static_cast<int16_t>(a.startTime[5] % 10);
        return;
    }
    copyWords(&r[kWordStart], a.startTime, 5);
    copyWords(&r[kWordEnd], a.endTime, 5);
}

void layExtension(CardRecord& r, Extension ext, const int16_t* rooms) {
    if (ext == Extension::None) return;
    bool anySet = false;
    for (int i = 0; i < 4; ++i) {
        r[kWordExtension + i] = rooms[8 + i];
        anySet |= rooms[8 + i] != 0;
    }
    if (ext == Extension::BytesAndPairs) {
        for (int i = 0; i < 4; ++i) {
            r[kWordExtensionPairs + 2 * i] = kinds::highByte(rooms[4 + i]);
            r[kWordExtensionPairs + 2 * i + 1] = kinds::lowByte(rooms[4 + i]);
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

CardRecord BuildCardRecord(uint8_t kind, const BuilderSlots& a) {
    const CardKindRow* row = FindCardKind(kind);
    CardRecord r;
    // The fill pattern: every word holds its own index until something else is
    // stored there. Short kinds define words 0-31; the pattern simply runs on
    // beyond them, which keeps their extension marker unset.
    for (int i = 0; i < static_cast<int>(r.size()); ++i) r[i] = static_cast<int16_t>(i);
    if (!row || !row->layout) return r;
    layDates(r, row->dates, a);
    row->layout(r, a);
    r[kWordFlags] = a.copyFlag == 1 ? kFlagCopy : 0;
    if (row->optionBit) r[kWordFlags] |= static_cast<int16_t>(a.cardInfo[1] & kFlagOption);
    layExtension(r, row->extension, a.rooms);
    return r;
}

int16_t DecodeCardRecord(const int16_t* w, bool hasExtension, const ReadSlots& out) {
    if (w[0] == kEmptyMarker) {
        *out.cardKind = kKindEmpty;
        for (int i = 8; i < 12; ++i) out.rooms[i] = 0;
        return 1;
    }
    const int16_t kind = w[kWordKind];
    *out.cardKind = kind;
    for (int i = 0; i < 5; ++i) {
        out.startTime[i] = w[kWordStart + i];
        out.endTime[i] = w[kWordEnd + i];
    }
    out.startTime[0] = static_cast<int16_t>(out.startTime[0] + 2000);
    out.endTime[0] = static_cast<int16_t>(out.endTime[0] + 2000);
    const bool extension = hasExtension && w[kWordMarker] == kExtensionMarker;
    for (int i = 0; i < 4; ++i) out.rooms[8 + i] = extension ? w[kWordExtension + i] : int16_t{0};

    const CardKindRow* row = FindCardKind(kind);
    if (!row || !row->decode) return VT_CARD_USE_FOR_SYS;
    row->decode(w, extension, out);
    *out.copyFlag = static_cast<int16_t>(w[kWordFlags] & kFlagCopy);
    return VT_OK;
}

}  // namespace vt
