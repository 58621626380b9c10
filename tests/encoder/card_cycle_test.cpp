// The guest-card cycle through the public interface on the simulated encoder:
// every builder read back by ReadCard, ClearCardData, and the answers of the
// exports when the session's technology has no driver.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mifare_workstation.h"
#include "vantrel.h"

namespace {

using Builder = vt_result (*)(int16_t*, void*, int32_t, const int16_t*, const int16_t*, const int16_t*, int32_t,
                              const int16_t*, const int16_t*, int16_t*, int16_t*);

struct Inputs {
    int32_t areaNo = 0;
    int16_t areaList1[4] = {};
    int16_t areaList2[4] = {};
    int16_t rooms[12] = {};
    int32_t copyFlag = 1;
    int16_t cardInfo[2] = {};
    int16_t auxList[4] = {};
    int16_t startTime[6] = {2007, 5, 22, 14, 0, 0};
    int16_t endTime[5] = {2007, 5, 23, 12, 0};
};

struct Read {
    static constexpr int16_t kUntouched = -7777;
    int16_t cardId[8], areaNo[1], areaList1[4], areaList2[4], rooms[12], copyFlag[1], cardKind[1], startTime[6],
        endTime[6];
    Read() {
        areaNo[0] = copyFlag[0] = cardKind[0] = kUntouched;
        std::fill(std::begin(cardId), std::end(cardId), kUntouched);
        std::fill(std::begin(areaList1), std::end(areaList1), kUntouched);
        std::fill(std::begin(areaList2), std::end(areaList2), kUntouched);
        std::fill(std::begin(rooms), std::end(rooms), kUntouched);
        std::fill(std::begin(startTime), std::end(startTime), kUntouched);
        std::fill(std::begin(endTime), std::end(endTime), kUntouched);
    }
    vt_result run() {
        return ReadCard(cardId, nullptr, areaNo, areaList1, areaList2, rooms, copyFlag, cardKind, nullptr, startTime,
                        endTime);
    }
    std::vector<int16_t> v(const int16_t* a, int n) const { return {a, a + n}; }
};

vt_result make(Builder builder, Inputs& in, int16_t* cardId) {
    return builder(cardId, nullptr, in.areaNo, in.areaList1, in.areaList2, in.rooms, in.copyFlag, in.cardInfo,
                   in.auxList, in.startTime, in.endTime);
}

class CardCycle : public MifareWorkstation {};

struct RoundTrip {
    const char* name;
    Builder builder;
    int16_t kind;
    std::function<void(Inputs&)> arrange;
    std::function<void(const Read&)> check;  // besides kind, dates and copy flag
};

TEST_F(CardCycle, EveryBuilderReadsBackThroughReadCard) {
    using V = std::vector<int16_t>;
    const RoundTrip cases[] = {
        {"MakeGuestCard", &MakeGuestCard, 4,
         [](Inputs& in) {
             int16_t rooms[12] = {301, 302, 0, static_cast<int16_t>(40000), 7, 0, 0, 0x0102, 5, 0, 0, 9};
             std::copy(rooms, rooms + 12, in.rooms);
         },
         [](const Read& r) {
             EXPECT_EQ(r.v(r.rooms, 12), (V{301, 302, 0, static_cast<int16_t>(40000), 7, 0, 0, 0x0102, 5, 0, 0, 9}));
         }},
        {"MakeGuestCard without extension", &MakeGuestCard, 4, [](Inputs& in) { in.rooms[0] = 301; },
         [](const Read& r) { EXPECT_EQ(r.v(r.rooms, 12), (V{301, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})); }},
        {"MakeGuestLeaveCard", &MakeGuestLeaveCard, 15, nullptr, nullptr},
        {"MakeChiefCard", &MakeChiefCard, 10, nullptr, nullptr},
        {"MakeBuildingCard", &MakeBuildingCard, 8,
         [](Inputs& in) {
             int16_t a[4] = {1, 2, 3, 4};
             std::copy(a, a + 4, in.areaList1);
             in.auxList[0] = 45;
             in.rooms[9] = 6;
         },
         [](const Read& r) {
             EXPECT_EQ(r.v(r.areaList1, 4), (V{1, 2, 3, 4}));
             EXPECT_EQ(r.v(r.rooms + 8, 4), (V{0, 6, 0, 0}));
         }},
        {"MakeFloorCard", &MakeFloorCard, 5,
         [](Inputs& in) {
             in.areaNo = 3;
             int16_t a[4] = {5, 6, 7, 8};
             std::copy(a, a + 4, in.areaList1);
         },
         [](const Read& r) {
             EXPECT_EQ(r.areaNo[0], 3);
             EXPECT_EQ(r.v(r.areaList1, 4), (V{5, 6, 7, 8}));
             EXPECT_EQ(r.v(r.rooms + 8, 4), (V{0, 0, 0, 0}));
         }},
        {"MakeCleanDistrictCard", &MakeCleanDistrictCard, 6,
         [](Inputs& in) {
             int16_t a[4] = {9, 10, 11, 12};
             std::copy(a, a + 4, in.areaList2);
         },
         [](const Read& r) { EXPECT_EQ(r.v(r.areaList2, 4), (V{9, 10, 11, 12})); }},
        {"MakeEmergentCard", &MakeEmergentCard, 3, nullptr, nullptr},
        {"MakeLongOpenCard", &MakeLongOpenCard, 9, [](Inputs& in) { in.rooms[8] = 4; },
         [](const Read& r) { EXPECT_EQ(r.v(r.rooms + 8, 4), (V{4, 0, 0, 0})); }},
        {"MakeInstallCard", &MakeInstallCard, 11,
         [](Inputs& in) {
             in.areaNo = 2, in.rooms[0] = 0x0305, in.areaList1[0] = 8, in.areaList2[0] = 9;
         },
         [](const Read& r) {
             EXPECT_EQ(r.areaNo[0], 2);
             EXPECT_EQ(r.rooms[0], 0x0305);
             EXPECT_EQ(r.areaList1[0], 8);
             EXPECT_EQ(r.areaList2[0], 9);
         }},
        {"MakeLostCard", &MakeLostCard, 12, [](Inputs& in) { in.cardInfo[0] = 16, in.rooms[0] = 301; }, nullptr},
        {"MakeTimeCard", &MakeTimeCard, 2, [](Inputs& in) { in.startTime[5] = 37; },
         [](const Read& r) {
             EXPECT_EQ(r.v(r.startTime, 6), (V{2007, 5, 22, 14, 0, 37}));
             EXPECT_EQ(r.v(r.endTime, 6), (V{0, 0, 0, 0, 0, 0}));
         }},
        {"MakeDataCard", &MakeDataCard, 14, nullptr, nullptr},
    };
    put(preparedCard());
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in;
        if (c.arrange) c.arrange(in);
        int16_t cardId[8] = {};
        ASSERT_EQ(make(c.builder, in, cardId), VT_OK);
        EXPECT_EQ(in.startTime[0], 7) << "year reduced in place";
        EXPECT_EQ(in.endTime[0], 7);
        EXPECT_EQ(V(cardId, cardId + 8), (V{0x5C, 0x91, 0x0E, 0xA7, 0, 0, 0, 0}));

        Read r;
        ASSERT_EQ(r.run(), VT_OK);
        EXPECT_EQ(r.cardKind[0], c.kind);
        EXPECT_EQ(r.copyFlag[0], 1);
        EXPECT_EQ(r.v(r.cardId, 8), V(cardId, cardId + 8));
        if (c.kind != 2) {
            EXPECT_EQ(r.v(r.startTime, 5), (V{2007, 5, 22, 14, 0}));
            EXPECT_EQ(r.v(r.endTime, 5), (V{2007, 5, 23, 12, 0}));
        }
        if (c.check) c.check(r);

        int16_t clearedId[8] = {};
        ASSERT_EQ(ClearCardData(clearedId), VT_OK);
        EXPECT_EQ(V(clearedId, clearedId + 8), V(cardId, cardId + 8));
    }
    EXPECT_EQ(state().alarms, std::size(cases));
}

TEST_F(CardCycle, FactoryCardIsPreparedIssuedReadAndErased) {
    put(factoryCard());
    Inputs in;
    in.rooms[0] = 301;
    int16_t cardId[8];
    EXPECT_EQ(make(&MakeGuestCard, in, cardId), VT_PASS_ERROR) << "a factory card needs preparing first";

    int16_t args[11] = {1, 0x12, 0x34, 0, 0, 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(M1EncryptCard_fx(args), VT_OK);
    Read empty;
    ASSERT_EQ(empty.run(), VT_OK);
    EXPECT_EQ(empty.cardKind[0], 20);

    in = Inputs{};
    in.rooms[0] = 301;
    ASSERT_EQ(make(&MakeGuestCard, in, cardId), VT_OK);
    Read guest;
    ASSERT_EQ(guest.run(), VT_OK);
    EXPECT_EQ(guest.cardKind[0], 4);
    EXPECT_EQ(guest.rooms[0], 301);

    ASSERT_EQ(ClearCardData(cardId), VT_OK);
    Read erased;
    ASSERT_EQ(erased.run(), VT_OK);
    EXPECT_EQ(erased.cardKind[0], 20);
}

TEST_F(CardCycle, EmptyCardReadsAsKind20AndLeavesTheRestAlone) {
    put(preparedCard());
    Read r;
    ASSERT_EQ(r.run(), VT_OK);
    EXPECT_EQ(r.cardKind[0], 20);
    EXPECT_EQ(r.v(r.cardId, 4), (std::vector<int16_t>{0x5C, 0x91, 0x0E, 0xA7}));
    EXPECT_EQ(r.v(r.rooms + 8, 4), (std::vector<int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(r.rooms[0], Read::kUntouched);
    EXPECT_EQ(r.startTime[0], Read::kUntouched);
    EXPECT_EQ(r.copyFlag[0], Read::kUntouched);
}

TEST_F(CardCycle, FailedReadTouchesOnlyTheCardIdOnceTheCardWasSelected) {
    put(preparedCard(kUid, 1, std::array<uint8_t, 2>{0x11, 0x22}));  // a card of another system
    Read foreign;
    EXPECT_EQ(foreign.run(), VT_PASS_ERROR);
    EXPECT_EQ(foreign.cardId[0], 0x5C);
    EXPECT_EQ(foreign.cardKind[0], Read::kUntouched);

    change([](vt::dev::MifareEncoderState& s) { s.removeCard(); });
    Read none;
    EXPECT_EQ(none.run(), VT_CARD_PLACE);
    EXPECT_EQ(none.cardId[0], Read::kUntouched);
}

// The rows of the driver table without a card driver (1 and 4) and the codes
// without a row: what each export that depends on the technology answers.
TEST_F(CardCycle, TechnologiesWithoutADriver) {
    put(preparedCard());
    struct Case {
        int16_t technology;
        int16_t make, read, clear, systemCard, dataCard, exit;
    } cases[] = {
        {0, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED},
        {1, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_PARAMETER_INVALID, VT_NOT_SUPPORTED, VT_PARAMETER_INVALID,
         VT_PARAMETER_INVALID},
        {4, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_PARAMETER_INVALID, VT_NOT_SUPPORTED, VT_PARAMETER_INVALID,
         VT_PARAMETER_INVALID},
        {6, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED},
        {-1, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technology);
        vt::Session().technology = c.technology;
        Inputs in;
        int16_t cardId[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        EXPECT_EQ(make(&MakeGuestCard, in, cardId), c.make);
        EXPECT_EQ(in.startTime[0], 7) << "years are reduced even on failure";
        EXPECT_EQ(in.endTime[0], 7);
        EXPECT_EQ(cardId[0], -1);
        Read r;
        EXPECT_EQ(r.run(), c.read);
        EXPECT_EQ(r.cardId[0], Read::kUntouched);
        EXPECT_EQ(ClearCardData(cardId), c.clear);
        int16_t password[5] = {};
        EXPECT_EQ(ReadSystemPas(password), c.systemCard);
        EXPECT_EQ(ReadDataCard(nullptr), c.dataCard) << "no collector attached";
        EXPECT_EQ(EncodeExit(), c.exit);
    }
    EXPECT_EQ(state().alarms, 0u);
    EXPECT_EQ(card(), preparedCard().memory());
}

TEST_F(CardCycle, SealCardAndPmsEncodeDoNothing) {
    put(preparedCard());
    Inputs in;
    int16_t cardId[8] = {};
    for (int16_t technology : {5, 4}) {
        vt::Session().technology = technology;
        EXPECT_EQ(make(&MakeSealCard, in, cardId), VT_NOT_SUPPORTED);
        EXPECT_EQ(PMSifEncodeGuestCardData(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), VT_OK);
    }
    EXPECT_EQ(in.startTime[0], 2007) << "the seal card reads nothing";
    EXPECT_EQ(card(), preparedCard().memory());
}

}  // namespace
