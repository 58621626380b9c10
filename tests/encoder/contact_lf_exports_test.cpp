// SLE4442 and T5557 cards through the public interface: EncodeInit from
// Zarimo.ini, every builder read back by ReadCard, ClearCardData, ReadSystemPas and
// EncodeExit, on the simulated contact reader and TEMIC encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "cards/protection.h"
#include "cards/site_constants.h"
#include "simulated/contact/contact_reader_station.h"
#include "blank_cards.h"
#include "simulated/lockdev/lock_device_station.h"
#include "session/session.h"
#include "support/card_exports.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

using V = std::vector<int16_t>;
using vt::test::Builder;
using vt::test::MakeCard;
using Inputs = vt::test::BuilderInputs;
using Read = vt::test::ReadCardOutputs;

constexpr int kPort = 2;  // CommProt 1
const std::array<uint8_t, 4> kPassword{0xE6, 0x94, 0x2B, 0x7D};  // Pass 7D2B94E6
const std::array<uint8_t, 3> kContactIdentity{0x0C, 0x4F, 0x81};
const std::array<uint8_t, 2> kT5557Identity{0x3E, 0x07};

// Runs once with each of the two technologies.
class ContactAndLowFrequency : public vt::test::DeviceFolderFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        vt::ResetSessionForTesting();
        const int lockType = GetParam() - 1;
        auto ini = scratch_.write("Zarimo.ini", "[Config]\nCommProt=1\nLockType=" + std::to_string(lockType) +
                                                    "\nSector=1\n[SystemInfo]\nPass=7D2B94E6\n");
        std::array<char, 256> buffer{};
        std::copy_n(ini.string().c_str(), std::min<std::size_t>(ini.string().size(), 254), buffer.data());
        ASSERT_EQ(EncodeInit(buffer.data()), VT_OK);
        ASSERT_EQ(vt::Session().technology, GetParam());
        ASSERT_EQ(vt::Session().port, kPort);
        if (contact()) {
            vt::dev::ContactReaderStation().attach(kPort);
            vt::dev::ContactReaderStation().insert(
                vt::PrepareSle4442(kContactIdentity, vt::Site().pscConstant, kPassword));
        } else {
            vt::dev::TemicEncoderStation().attach(kPort);
            vt::dev::TemicEncoderStation().put(vt::PrepareT5557(kT5557Identity, kPassword));
        }
    }
    bool contact() const { return GetParam() == vt::kTechSle4442; }
    // The identity ReadCard and the writers report.
    V identity() const {
        if (contact())
            return {kContactIdentity[0], kContactIdentity[1], kContactIdentity[2], vt::Crc8Maxim(kContactIdentity.data(), 3)};
        return {kT5557Identity[0], kT5557Identity[1], 0, 0};
    }
    // Puts a system card (kind 1) carrying password and word 14 on the encoder.
    void putSystemCard(const std::array<uint8_t, 4>& password, uint8_t word14) const {
        vt::ImageBytes image = vt::BlankImage(kPassword);
        image[0] = 7;
        image[24] = 1;
        for (std::size_t i = 0; i < 4; ++i) image[10 + i] = password[i];
        image[14] = word14;
        if (contact()) {
            auto card = *vt::dev::ContactReaderStation().sle4442();
            vt::PutSle4442Image(card, image);
            vt::dev::ContactReaderStation().insert(card);
        } else {
            image[25] = kT5557Identity[0];
            image[26] = kT5557Identity[1];
            auto card = *vt::dev::TemicEncoderStation().card();
            vt::PutT5557Image(card, image);
            vt::dev::TemicEncoderStation().put(card);
        }
    }
};

TEST_P(ContactAndLowFrequency, AGuestCardIsIssuedReadAndErased) {
    int16_t cardId[8];
    std::fill(std::begin(cardId), std::end(cardId), -1);
    ASSERT_EQ(ClearCardData(cardId), VT_OK);
    EXPECT_EQ(V(cardId, cardId + 4), contact() ? identity() : V(4, -1));  // the T5557 clear reports none

    Inputs in;
    in.rooms[0] = 301;
    in.rooms[4] = 7;  // extension values are not stored on these cards
    in.rooms[8] = 5;
    std::fill(std::begin(cardId), std::end(cardId), -1);
    ASSERT_EQ(MakeCard(&MakeGuestCard, in, cardId), VT_OK);
    EXPECT_EQ(V(cardId, cardId + 4), identity());

    Read r;
    ASSERT_EQ(r.run(), VT_OK);
    EXPECT_EQ(r.cardKind[0], 4);
    EXPECT_EQ(V(r.cardId, r.cardId + 4), identity());
    EXPECT_EQ(V(r.rooms, r.rooms + 12), (V{301, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(V(r.startTime, r.startTime + 5), (V{2007, 5, 22, 14, 0}));
    EXPECT_EQ(V(r.endTime, r.endTime + 5), (V{2007, 5, 23, 12, 0}));
    EXPECT_EQ(r.copyFlag[0], 1);

    int16_t again[8];
    in = Inputs();
    EXPECT_EQ(MakeCard(&MakeGuestCard, in, again), VT_CARD_NOT_EMPTY);

    ASSERT_EQ(ClearCardData(cardId), VT_OK);
    Read empty;
    ASSERT_EQ(empty.run(), VT_OK);
    EXPECT_EQ(empty.cardKind[0], 20);
    EXPECT_EQ(V(empty.rooms + 8, empty.rooms + 12), (V{0, 0, 0, 0}));
    EXPECT_EQ(empty.startTime[0], Read::kUntouched);  // nothing else written
    EXPECT_EQ(V(empty.cardId, empty.cardId + 4), identity());
}

struct BuilderCase {
    const char* name;
    Builder builder;
    int16_t kind;
};

TEST_P(ContactAndLowFrequency, EveryBuilderWritesItsKind) {
    const BuilderCase cases[] = {
        {"MakeGuestCard", &MakeGuestCard, 4},         {"MakeGuestLeaveCard", &MakeGuestLeaveCard, 15},
        {"MakeChiefCard", &MakeChiefCard, 10},        {"MakeBuildingCard", &MakeBuildingCard, 8},
        {"MakeFloorCard", &MakeFloorCard, 5},         {"MakeCleanDistrictCard", &MakeCleanDistrictCard, 6},
        {"MakeEmergentCard", &MakeEmergentCard, 3},   {"MakeLongOpenCard", &MakeLongOpenCard, 9},
        {"MakeInstallCard", &MakeInstallCard, 11},    {"MakeLostCard", &MakeLostCard, 12},
        {"MakeTimeCard", &MakeTimeCard, 2},           {"MakeDataCard", &MakeDataCard, 14},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t cardId[8];
        ASSERT_EQ(ClearCardData(cardId), VT_OK);
        Inputs in;
        in.areaNo = 3;
        std::fill(std::begin(in.areaList1), std::end(in.areaList1), int16_t{2});
        std::fill(std::begin(in.rooms), std::end(in.rooms), int16_t{6});
        in.startTime[5] = 37;
        ASSERT_EQ(MakeCard(c.builder, in, cardId), VT_OK);
        Read r;
        ASSERT_EQ(r.run(), VT_OK);
        EXPECT_EQ(r.cardKind[0], c.kind);
        EXPECT_EQ(r.copyFlag[0], 1);
        EXPECT_EQ(V(r.rooms + 8, r.rooms + 12), (V{0, 0, 0, 0}));  // no extension on these cards
        if (c.kind == 2)
            EXPECT_EQ(V(r.startTime, r.startTime + 6), (V{2007, 5, 22, 14, 0, 37}));
        else
            EXPECT_EQ(V(r.startTime, r.startTime + 5), (V{2007, 5, 22, 14, 0}));
        if (c.kind == 5) {
            EXPECT_EQ(r.areaNo[0], 3);
            EXPECT_EQ(V(r.areaList1, r.areaList1 + 4), (V{2, 2, 2, 2}));
        }
    }
}

TEST_P(ContactAndLowFrequency, ReadSystemPasTakesThePasswordOfASystemCard) {
    const std::array<uint8_t, 4> newPassword{0x10, 0x20, 0x30, 0x40};
    putSystemCard(newPassword, 0x55);
    int16_t out[5] = {};
    ASSERT_EQ(ReadSystemPas(out), VT_OK);
    EXPECT_EQ(V(out, out + 5), (V{0x10, 0x20, 0x30, 0x40, 0x55}));
    EXPECT_EQ(vt::Session().systemPassword, newPassword);

    // ReadCard reports the system card; it is the session's card now.
    Read r;
    ASSERT_EQ(r.run(), VT_OK);
    EXPECT_EQ(r.cardKind[0], 1);
    EXPECT_EQ(V(r.endTime, r.endTime + 5), (V{2001, 1, 1, 1, 1}));
}

TEST_P(ContactAndLowFrequency, ReadSystemPasRefusesAnyOtherCard) {
    int16_t out[5] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(ReadSystemPas(out), VT_CARD_USE_FOR_SYS);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(vt::Session().systemPassword, kPassword);
}

TEST_P(ContactAndLowFrequency, EncodeExitAfterCardOperations) {
    int16_t cardId[8];
    ASSERT_EQ(ClearCardData(cardId), VT_OK);
    // The contact reader was released by the operation itself.
    EXPECT_EQ(EncodeExit(), contact() ? VT_COM_PORT_OPEN_ERROR : VT_OK);
    ASSERT_EQ(ClearCardData(cardId), VT_OK);  // the session stays usable
}

INSTANTIATE_TEST_SUITE_P(Technologies, ContactAndLowFrequency, ::testing::Values(2, 3),
                         [](const auto& info) { return info.param == 2 ? "SLE4442" : "T5557"; });

}  // namespace
