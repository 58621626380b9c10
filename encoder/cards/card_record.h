// The card record: 64 words, each standing for one byte of the card image (its
// low 8 bits). Builders lay out a record per card kind; the card drivers complete
// it (system password, kind code, record check, scramble) and store it; the
// readers hand it back and DecodeCardRecord turns it into the builders' slots.
// What differs between the kinds is in their table, card_kinds.h.
//
// Image bytes: 0-4 start date (year - 2000, month, day, hour, minute), 5-9 end
// date, 10-18 kind-specific data, 19 flags (bit 0 copy, bit 1 option), 20-23 the
// system password, 24 the kind code, 25-26 the record check, 27 fill, 28-31 fill
// (Mifare only), 32-47 the extension (Mifare only): 32-35 byte values, 36-43
// 16-bit values high byte first, 44 fill, 45 marker 0xF8, 46-47 its CRC.
#pragma once

#include <array>
#include <cstdint>

namespace vt {

using CardRecord = std::array<int16_t, 64>;

inline constexpr int16_t kEmptyMarker = 99;        // image byte 0 of a card without a record
inline constexpr int16_t kExtensionMarker = 0xF8;  // image byte 45 when extension values are set
inline constexpr int kLostSelectorWithRooms = 16;  // lost-card selector that stores rooms 0-3

// Word positions in the record.
enum RecordWord : int {
    kWordStart = 0,
    kWordEnd = 5,
    kWordKindData = 10,
    kWordFlags = 19,
    kWordPassword = 20,
    kWordKind = 24,
    kWordCheck = 25,
    kWordT5557Identity = 25,  // T5557 cards keep their identity in bytes 25-26 instead
    kWordT5557Check = 27,
    kWordExtension = 32,
    kWordExtensionPairs = 36,
    kWordMarker = 45,
    kWordExtensionCheck = 46,
};

inline constexpr int16_t kFlagCopy = 1;
inline constexpr int16_t kFlagOption = 2;

// A system card carries the system password in words 10-13 and one more word, 14.
inline constexpr int kWordSystemPassword = kWordKindData;

// Clearing a card lays the empty marker and the count 2 .. 16 over image bytes
// 0-15; what follows is the technology's own (mifare_card_io.h, the contact and
// T5557 drivers keep the card's previous bytes 16 onwards).
inline constexpr int kEmptyCountBytes = 16;
inline void LayEmptyMarker(uint8_t* image) {
    image[0] = static_cast<uint8_t>(kEmptyMarker);
    for (int i = 1; i < kEmptyCountBytes; ++i) image[i] = static_cast<uint8_t>(i + 1);
}

// The builders' input slots (unread slots may be null).
struct BuilderSlots {
    int16_t areaNo = 0;
    const int16_t* areaList1 = nullptr;  // 4
    const int16_t* areaList2 = nullptr;  // 4
    const int16_t* rooms = nullptr;      // 12
    int16_t copyFlag = 0;
    const int16_t* cardInfo = nullptr;   // 2
    const int16_t* auxList = nullptr;    // 4
    const int16_t* startTime = nullptr;  // 5 (6 for the time card), year already reduced
    const int16_t* endTime = nullptr;    // 5, year already reduced
};

// The slots as the card-making exports take them; reduces the years of startTime
// and endTime by 2000 in place, as the exports do.
BuilderSlots ExportSlots(int32_t areaNo, const int16_t* areaList1, const int16_t* areaList2, const int16_t* rooms,
                         int32_t copyFlag, const int16_t* cardInfo, const int16_t* auxList, int16_t* startTime,
                         int16_t* endTime);

// The record a kind's builder lays out (the fill pattern alone for a kind
// without a layout). Years in the slots are already reduced by 2000.
CardRecord BuildCardRecord(uint8_t kind, const BuilderSlots& slots);

// ReadCard's output slots.
struct ReadSlots {
    int16_t* areaNo;     // 1
    int16_t* areaList1;  // 4
    int16_t* areaList2;  // 4
    int16_t* rooms;      // 12
    int16_t* copyFlag;   // 1
    int16_t* cardKind;   // 1
    int16_t* startTime;  // 5 (6 for a time card)
    int16_t* endTime;    // 5 (6 for a time card)
};

// Decodes a verified record into the slots; hasExtension says whether the
// technology stores bytes 32-47. 1, or -3 for a kind that cannot be decoded
// (with the common outputs already written).
int16_t DecodeCardRecord(const int16_t* record, bool hasExtension, const ReadSlots& out);

}  // namespace vt
