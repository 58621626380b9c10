// The card record as the builders lay it out (byte positions of every kind) and
// as DecodeCardRecord hands it back, without any card in between.
#include "cards/card_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "cards/card_kinds.h"
#include "cards/protection.h"
#include "vantrel.h"

namespace {

// Builder inputs, years already reduced; each case changes what it needs.
struct Inputs {
    int16_t areaNo = 0;
    int16_t areaList1[4] = {};
    int16_t areaList2[4] = {};
    int16_t rooms[12] = {};
    int16_t copyFlag = 0;
    int16_t cardInfo[2] = {};
    int16_t auxList[4] = {};
    int16_t startTime[6] = {7, 5, 22, 14, 0, 0};
    int16_t endTime[5] = {7, 5, 23, 12, 0};

    vt::CardRecord build(uint8_t kind) const {
        vt::BuilderSlots s;
        s.areaNo = areaNo;
        s.areaList1 = areaList1;
        s.areaList2 = areaList2;
        s.rooms = rooms;
        s.copyFlag = copyFlag;
        s.cardInfo = cardInfo;
        s.auxList = auxList;
        s.startTime = startTime;
        s.endTime = endTime;
        return vt::BuildCardRecord(kind, s);
    }
};

uint8_t imageByte(const vt::CardRecord& r, int i) { return static_cast<uint8_t>(r[i]); }

uint16_t extensionCrc(const vt::CardRecord& r) {
    uint8_t bytes[14];
    for (int i = 0; i < 14; ++i) bytes[i] = imageByte(r, 32 + i);
    vt::Crc16Bytes crc = vt::Crc16Modbus(bytes, 14);
    return static_cast<uint16_t>(crc.high << 8 | crc.low);
}

struct LayoutCase {
    const char* what;
    uint8_t kind;
    std::function<void(Inputs&)> arrange;
    std::vector<std::pair<int, int>> bytes;  // image byte, expected value
};

TEST(CardRecordLayout, BytePositions) {
    const LayoutCase cases[] = {
        {"guest room 301", vt::kKindGuest, [](Inputs& in) { in.rooms[0] = 301; },
         {{10, 1}, {11, 45}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 18}, {32, 0}, {35, 0},
          {36, 0}, {43, 0}, {44, 44}, {45, 0}, {27, 27}, {28, 28}, {31, 31}}},
        {"guest with extension byte", vt::kKindGuest, [](Inputs& in) { in.rooms[8] = 5; },
         {{32, 5}, {33, 0}, {34, 0}, {35, 0}, {45, 0xF8}}},
        {"guest with extension pair", vt::kKindGuest, [](Inputs& in) { in.rooms[5] = 0x1234; },
         {{38, 0x12}, {39, 0x34}, {45, 0xF8}}},
        {"room 40000", vt::kKindGuest, [](Inputs& in) { in.rooms[3] = static_cast<int16_t>(40000); },
         {{16, 0x9C}, {17, 0x40}}},
        {"dates", vt::kKindGuest, [](Inputs&) {},
         {{0, 7}, {1, 5}, {2, 22}, {3, 14}, {4, 0}, {5, 7}, {6, 5}, {7, 23}, {8, 12}, {9, 0}}},
        {"year 1999", vt::kKindChief, [](Inputs& in) { in.startTime[0] = -1; }, {{0, 255}}},
        {"copy flag 1", vt::kKindChief, [](Inputs& in) { in.copyFlag = 1; }, {{19, 1}}},
        {"copy flag 2", vt::kKindChief, [](Inputs& in) { in.copyFlag = 2; }, {{19, 0}}},
        {"copy flag 255", vt::kKindGuest, [](Inputs& in) { in.copyFlag = 255; }, {{19, 0}}},
        {"option bit on a guest card", vt::kKindGuest, [](Inputs& in) { in.copyFlag = 1, in.cardInfo[1] = 3; }, {{19, 3}}},
        {"option bit on a floor card", vt::kKindFloor, [](Inputs& in) { in.copyFlag = 1, in.cardInfo[1] = 3; }, {{19, 3}}},
        {"no option bit on a building card", vt::kKindBuilding, [](Inputs& in) { in.copyFlag = 1, in.cardInfo[1] = 3; },
         {{19, 1}}},
        {"floor card without extension", vt::kKindFloor,
         [](Inputs& in) {
             in.areaNo = 6, in.areaList1[0] = 1, in.areaList1[3] = 4, in.auxList[0] = 9, in.auxList[3] = 8;
         },
         {{10, 6}, {11, 1}, {14, 4}, {15, 9}, {18, 8}, {32, 0}, {35, 0}, {36, 36}, {43, 43}, {44, 44}, {45, 0}}},
        {"floor card ignores rooms 4-7", vt::kKindFloor, [](Inputs& in) { in.rooms[4] = 7, in.rooms[7] = 9; },
         {{36, 36}, {37, 37}, {43, 43}, {45, 0}}},
        {"clean-district card", vt::kKindCleanDistrict, [](Inputs& in) { in.areaList2[1] = 12, in.auxList[2] = 3; },
         {{10, 10}, {12, 12}, {17, 3}}},
        {"building card packed decimal", vt::kKindBuilding,
         [](Inputs& in) { in.auxList[0] = 45, in.auxList[1] = 99, in.auxList[2] = 7, in.areaList1[2] = 3; },
         {{15, 0x45}, {16, 0x99}, {17, 0x07}, {13, 3}, {10, 10}}},
        {"building card extension pairs", vt::kKindBuilding, [](Inputs& in) { in.rooms[4] = 0x0102; },
         {{36, 1}, {37, 2}, {45, 0xF8}}},
        {"long-open card", vt::kKindLongOpen, [](Inputs& in) { in.rooms[11] = 3; }, {{10, 10}, {35, 3}, {45, 0xF8}}},
        {"install card", vt::kKindInstall,
         [](Inputs& in) {
             in.areaNo = 2, in.rooms[0] = 0x0305, in.areaList1[0] = 8, in.areaList2[0] = 9, in.cardInfo[1] = 0x1234;
         },
         {{10, 2}, {11, 3}, {12, 5}, {13, 8}, {14, 9}, {15, 0x34}, {16, 16}, {19, 0}}},
        {"lost card selector 16", vt::kKindLost,
         [](Inputs& in) {
             in.cardInfo[0] = 16, in.rooms[0] = 301, in.rooms[1] = 302, in.rooms[4] = 9;
         },
         {{10, 16}, {11, 45}, {12, 46}, {13, 0}, {14, 0}, {15, 9}, {16, 16}}},
        {"lost card selector 5", vt::kKindLost, [](Inputs& in) { in.cardInfo[0] = 5, in.rooms[0] = 301, in.rooms[4] = 9; },
         {{10, 5}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 9}}},
        {"time card sixth element 37", vt::kKindTime, [](Inputs& in) { in.startTime[5] = 37; },
         {{0, 7}, {4, 0}, {5, 37}, {6, 30}, {7, 7}, {8, 8}, {9, 9}}},
        {"short kind keeps the fill pattern", vt::kKindEmergency, [](Inputs& in) { in.rooms[8] = 5; },
         {{10, 10}, {18, 18}, {32, 32}, {45, 45}, {47, 47}}},
    };
    for (const LayoutCase& c : cases) {
        Inputs in;
        c.arrange(in);
        vt::CardRecord r = in.build(c.kind);
        for (auto [at, value] : c.bytes) EXPECT_EQ(imageByte(r, at), value) << c.what << ", byte " << at;
        bool longKind = c.kind == vt::kKindGuest || c.kind == vt::kKindFloor || c.kind == vt::kKindCleanDistrict ||
                        c.kind == vt::kKindBuilding || c.kind == vt::kKindLongOpen || c.kind == vt::kKindInstall;
        if (longKind) {
            EXPECT_EQ(imageByte(r, 47) << 8 | imageByte(r, 46), extensionCrc(r)) << c.what << ": extension check";
        }
    }
}

TEST(CardRecordLayout, GuestExtensionCheckOfRoom301) {
    Inputs in;
    in.rooms[0] = 301;
    vt::CardRecord r = in.build(vt::kKindGuest);
    const uint8_t extension[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0};
    vt::Crc16Bytes crc = vt::Crc16Modbus(extension, 14);
    EXPECT_EQ(imageByte(r, 46), crc.low);
    EXPECT_EQ(imageByte(r, 47), crc.high);
}

// Output slots filled with a sentinel, so untouched slots show.
struct Outputs {
    static constexpr int16_t kUntouched = -7777;
    int16_t areaNo[1], areaList1[4], areaList2[4], rooms[12], copyFlag[1], cardKind[1], startTime[6], endTime[6];
    Outputs() {
        for (int16_t* a : {areaNo, copyFlag, cardKind}) a[0] = kUntouched;
        std::fill(std::begin(areaList1), std::end(areaList1), kUntouched);
        std::fill(std::begin(areaList2), std::end(areaList2), kUntouched);
        std::fill(std::begin(rooms), std::end(rooms), kUntouched);
        std::fill(std::begin(startTime), std::end(startTime), kUntouched);
        std::fill(std::begin(endTime), std::end(endTime), kUntouched);
    }
    vt::ReadSlots slots() { return {areaNo, areaList1, areaList2, rooms, copyFlag, cardKind, startTime, endTime}; }
};

// A record as a reader returns it: bytes 0-255 in words 0-47.
vt::CardRecord asRead(vt::CardRecord r, uint8_t kind) {
    r[vt::kWordKind] = kind;
    for (int16_t& w : r) w = static_cast<int16_t>(w & 0xFF);
    return r;
}

TEST(CardRecordDecode, EmptyCardReportsKind20AndNothingElse) {
    vt::CardRecord r{};
    r[0] = 99;
    Outputs out;
    EXPECT_EQ(vt::DecodeCardRecord(r.data(), true, out.slots()), VT_OK);
    EXPECT_EQ(out.cardKind[0], 20);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out.rooms[i], i >= 8 ? 0 : Outputs::kUntouched);
    EXPECT_EQ(out.startTime[0], Outputs::kUntouched);
    EXPECT_EQ(out.copyFlag[0], Outputs::kUntouched);
}

TEST(CardRecordDecode, TimeCardSystemCardAndUndecodableKinds) {
    Inputs in;
    in.startTime[5] = 37;
    in.copyFlag = 1;
    Outputs time;
    ASSERT_EQ(vt::DecodeCardRecord(asRead(in.build(vt::kKindTime), vt::kKindTime).data(), true, time.slots()), VT_OK);
    EXPECT_EQ(std::vector<int16_t>(time.startTime, time.startTime + 6), (std::vector<int16_t>{2007, 5, 22, 14, 0, 37}));
    EXPECT_EQ(std::vector<int16_t>(time.endTime, time.endTime + 6), std::vector<int16_t>(6, 0));
    EXPECT_EQ(time.copyFlag[0], 1);

    Outputs system;
    ASSERT_EQ(vt::DecodeCardRecord(asRead(in.build(vt::kKindChief), vt::kKindSystem).data(), true, system.slots()), VT_OK);
    EXPECT_EQ(system.cardKind[0], 1);
    EXPECT_EQ(std::vector<int16_t>(system.endTime, system.endTime + 5), (std::vector<int16_t>{2001, 1, 1, 1, 1}));

    for (uint8_t kind : {0, 7, 13, 16, 20, 200}) {  // 20: the empty kind is never stored
        Outputs refused;
        EXPECT_EQ(vt::DecodeCardRecord(asRead(in.build(vt::kKindChief), kind).data(), true, refused.slots()),
                  VT_CARD_USE_FOR_SYS)
            << int(kind);
        EXPECT_EQ(refused.cardKind[0], kind);
        EXPECT_EQ(refused.startTime[0], 2007) << "the common outputs stay written";
        EXPECT_EQ(refused.rooms[8], 0);
        EXPECT_EQ(refused.copyFlag[0], Outputs::kUntouched);
    }
}

TEST(CardRecordDecode, InstallCardRoomMask) {
    struct Case {
        int16_t byte32;
        int16_t mask[4];
    } cases[] = {{3, {4, 0, 0, 0}}, {0, {0, 0, 0, 0x80}}, {32, {0, 0, 0, 0x80}}, {9, {0, 1, 0, 0}}};
    for (const Case& c : cases) {
        Inputs in;
        in.rooms[8] = c.byte32;  // non-zero byte sets the marker; 0 needs another one
        if (c.byte32 == 0) in.rooms[9] = 1;
        Outputs out;
        ASSERT_EQ(vt::DecodeCardRecord(asRead(in.build(vt::kKindInstall), vt::kKindInstall).data(), true, out.slots()),
                  VT_OK);
        EXPECT_EQ(out.rooms[0], 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out.rooms[8 + i], c.mask[i]) << "byte 32 = " << c.byte32 << ", i " << i;
    }
}

TEST(CardRecordDecode, ExtensionCountsOnlyWhereTheTechnologyStoresIt) {
    Inputs in;
    in.rooms[0] = 301;
    in.rooms[4] = 7;
    in.rooms[8] = 2;
    vt::CardRecord r = asRead(in.build(vt::kKindGuest), vt::kKindGuest);
    Outputs mifare, contact;
    ASSERT_EQ(vt::DecodeCardRecord(r.data(), true, mifare.slots()), VT_OK);
    ASSERT_EQ(vt::DecodeCardRecord(r.data(), false, contact.slots()), VT_OK);
    EXPECT_EQ(mifare.rooms[4], 7);
    EXPECT_EQ(mifare.rooms[8], 2);
    EXPECT_EQ(contact.rooms[0], 301);
    EXPECT_EQ(contact.rooms[4], 0);
    EXPECT_EQ(contact.rooms[8], 0);
}

}  // namespace
