// The card kinds, one row each: the kind code (image byte 24), the name people
// see, how a builder lays the kind out and how ReadCard decodes it. The builders
// (card_record.cpp), ReadCard, vtsim and locklog all read this table.
//
// Adding a kind: its code below, its row with its layout and decoding, and its
// builder's line in vantrel.h ("MakeXCard(VT_BUILDER_ARGS); /* kind N */"), from
// which the export is made (exports_builders.cpp).
//
// Header only, so that tools built on the exports alone (locklog) name kinds as
// the library does.
#pragma once

#include <cstdint>

#include "cards/card_record.h"

namespace vt {

enum CardKind : uint8_t {
    kKindSystem = 1,
    kKindTime = 2,
    kKindEmergency = 3,
    kKindGuest = 4,
    kKindFloor = 5,
    kKindCleanDistrict = 6,
    kKindBuilding = 8,
    kKindLongOpen = 9,
    kKindChief = 10,
    kKindInstall = 11,
    kKindLost = 12,
    kKindDataCard = 14,
    kKindGuestLeave = 15,
    kKindEmpty = 20,  // reported for an empty card; never stored
};

// Which extension values a kind stores (bytes 32-47, kept on Mifare cards only).
enum class Extension {
    None,           // short kinds: the fill pattern runs on, the marker stays unset
    Bytes,          // rooms 8-11 in bytes 32-35
    BytesAndPairs,  // and rooms 4-7 as high/low pairs in bytes 36-43
};

// What words 0-9 carry.
enum class CardDates {
    StartAndEnd,  // start date in 0-4, end date in 5-9
    TimeCard,     // six start elements, the sixth again as tens and units; no end date
};

struct CardKindRow {
    uint8_t code;
    const char* name;
    // Building. No layout: this library writes no card of the kind.
    void (*layout)(CardRecord&, const BuilderSlots&);
    CardDates dates;
    Extension extension;
    bool optionBit;  // flags bit 1 from bit 1 of the option word
    // Reading, after the common part (kind, dates, extension bytes, copy flag).
    // No decoding: ReadCard refuses the kind (-3). extension: the marker is set
    // and the technology stores the extension.
    void (*decode)(const int16_t* record, bool extension, const ReadSlots&);
};

namespace kinds {

inline int16_t highByte(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) >> 8); }
inline int16_t lowByte(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) & 0xFF); }
// high * 256 + low, kept in 16 bits.
inline int16_t pair(int16_t high, int16_t low) {
    return static_cast<int16_t>(static_cast<uint16_t>(((high & 0xFF) << 8) | (low & 0xFF)));
}
// Two decimal digits in one byte: tens in the high nibble, units in the low one.
inline int16_t packedDecimal(int16_t v) { return static_cast<int16_t>(((v / 10) * 16 + v % 10) & 0xFF); }

inline void copyWords(int16_t* to, const int16_t* from, int n) {
    for (int i = 0; i < n; ++i) to[i] = from[i];
}

inline void layNothing(CardRecord&, const BuilderSlots&) {}
inline void decodeNothing(const int16_t*, bool, const ReadSlots&) {}

// Rooms 0-3 as high/low pairs in words 10-17; rooms 4-7 come back from the
// extension pairs.
inline void layGuest(CardRecord& r, const BuilderSlots& a) {
    for (int i = 0; i < 4; ++i) {
        r[kWordKindData + 2 * i] = highByte(a.rooms[i]);
        r[kWordKindData + 2 * i + 1] = lowByte(a.rooms[i]);
    }
}
inline void decodeGuest(const int16_t* w, bool extension, const ReadSlots& out) {
    for (int i = 0; i < 4; ++i) {
        out.rooms[i] = pair(w[kWordKindData + 2 * i], w[kWordKindData + 2 * i + 1]);
        out.rooms[4 + i] =
            extension ? pair(w[kWordExtensionPairs + 2 * i], w[kWordExtensionPairs + 2 * i + 1]) : int16_t{0};
    }
}

inline void layFloor(CardRecord& r, const BuilderSlots& a) {
    r[10] = a.areaNo;
    copyWords(&r[11], a.areaList1, 4);
    copyWords(&r[15], a.auxList, 4);
}
inline void decodeFloor(const int16_t* w, bool, const ReadSlots& out) {
    *out.areaNo = w[10];
    copyWords(out.areaList1, &w[11], 4);
}

inline void layCleanDistrict(CardRecord& r, const BuilderSlots& a) {
    copyWords(&r[11], a.areaList2, 4);
    copyWords(&r[15], a.auxList, 4);
}
inline void decodeCleanDistrict(const int16_t* w, bool, const ReadSlots& out) { copyWords(out.areaList2, &w[11], 4); }

inline void layBuilding(CardRecord& r, const BuilderSlots& a) {
    copyWords(&r[11], a.areaList1, 4);
    for (int i = 0; i < 4; ++i) r[15 + i] = packedDecimal(a.auxList[i]);
}
inline void decodeBuilding(const int16_t* w, bool, const ReadSlots& out) { copyWords(out.areaList1, &w[11], 4); }

inline void layInstall(CardRecord& r, const BuilderSlots& a) {
    r[10] = a.areaNo;
    r[11] = highByte(a.rooms[0]);
    r[12] = lowByte(a.rooms[0]);
    r[13] = a.areaList1[0];
    r[14] = a.areaList2[0];
    r[15] = a.cardInfo[1];  // the whole option word
}
inline void decodeInstall(const int16_t* w, bool extension, const ReadSlots& out) {
    *out.areaNo = w[10];
    out.rooms[0] = pair(w[11], w[12]);
    out.areaList1[0] = w[13];
    out.areaList2[0] = w[14];
    if (extension && out.rooms[0] == 0) {
        // The install card's extension byte 32 names one bit of a 32-bit room mask.
        uint32_t mask = uint32_t{1} << ((w[kWordExtension] - 1) & 31);
        for (int i = 0; i < 4; ++i) out.rooms[8 + i] = static_cast<int16_t>((mask >> (8 * i)) & 0xFF);
    }
}

inline void layLost(CardRecord& r, const BuilderSlots& a) {
    r[10] = a.cardInfo[0];
    if (a.cardInfo[0] == kLostSelectorWithRooms) copyWords(&r[11], a.rooms, 4);
    r[15] = a.rooms[4];
}

// The time card's six start elements; its end date reads back as zeros.
inline void decodeTime(const int16_t* w, bool, const ReadSlots& out) {
    out.startTime[5] = w[5];
    for (int i = 0; i < 6; ++i) out.endTime[i] = 0;
}

// A system card's end date reads back as 2001-01-01 01:01.
inline void decodeSystem(const int16_t*, bool, const ReadSlots& out) {
    const int16_t end[5] = {2001, 1, 1, 1, 1};
    copyWords(out.endTime, end, 5);
}

}  // namespace kinds

inline constexpr CardKindRow kCardKinds[] = {
    // code               name                   layout                   dates                  extension                  option  decoding
    {kKindSystem,        "system card",         nullptr,                 CardDates::StartAndEnd, Extension::None,          false, &kinds::decodeSystem},
    {kKindTime,          "time card",           &kinds::layNothing,      CardDates::TimeCard,    Extension::None,          false, &kinds::decodeTime},
    {kKindEmergency,     "emergency card",      &kinds::layNothing,      CardDates::StartAndEnd, Extension::None,          false, &kinds::decodeNothing},
    {kKindGuest,         "guest card",          &kinds::layGuest,        CardDates::StartAndEnd, Extension::BytesAndPairs, true,  &kinds::decodeGuest},
    {kKindFloor,         "floor card",          &kinds::layFloor,        CardDates::StartAndEnd, Extension::Bytes,         true,  &kinds::decodeFloor},
    {kKindCleanDistrict, "clean-district card", &kinds::layCleanDistrict, CardDates::StartAndEnd, Extension::Bytes,        false, &kinds::decodeCleanDistrict},
    {kKindBuilding,      "building card",       &kinds::layBuilding,     CardDates::StartAndEnd, Extension::BytesAndPairs, false, &kinds::decodeBuilding},
    {kKindLongOpen,      "long-open card",      &kinds::layNothing,      CardDates::StartAndEnd, Extension::Bytes,         false, &kinds::decodeNothing},
    {kKindChief,         "chief card",          &kinds::layNothing,      CardDates::StartAndEnd, Extension::None,          false, &kinds::decodeNothing},
    {kKindInstall,       "install card",        &kinds::layInstall,      CardDates::StartAndEnd, Extension::Bytes,         false, &kinds::decodeInstall},
    {kKindLost,          "lost card",           &kinds::layLost,         CardDates::StartAndEnd, Extension::None,          false, &kinds::decodeNothing},
    {kKindDataCard,      "data card",           &kinds::layNothing,      CardDates::StartAndEnd, Extension::None,          false, &kinds::decodeNothing},
    {kKindGuestLeave,    "guest-leave card",    &kinds::layNothing,      CardDates::StartAndEnd, Extension::None,          false, &kinds::decodeNothing},
    {kKindEmpty,         "empty card",          nullptr,                 CardDates::StartAndEnd, Extension::None,          false, nullptr},
};

// The row of a kind code; null for a code without one (7, 13, anything else).
constexpr const CardKindRow* FindCardKind(int code) {
    for (const CardKindRow& row : kCardKinds)
        if (row.code == code) return &row;
    return nullptr;
}

// The kind's name; fallback for a code without a row.
constexpr const char* CardKindName(int code, const char* fallback) {
    const CardKindRow* row = FindCardKind(code);
    return row ? row->name : fallback;
}

}  // namespace vt
