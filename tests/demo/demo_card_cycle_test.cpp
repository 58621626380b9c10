// Demora against the real encoder library on the simulated workstation: a guest
// card encoded through the window reads back through the exports as the window
// described it, then the window verifies and revokes it.
#include "Demo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QPushButton>
#include <QDateTimeEdit>
#include <QSpinBox>

#include "simulated/mifare/mifare_encoder_state.h"
#include "support/scratch_dir.h"
#include "simulated/workstation/device_folder.h"

namespace {

namespace fs = std::filesystem;

struct CardOnEncoder {
    vt_result result;
    std::int16_t kind;
    std::int16_t room;
    std::int16_t copyFlag;
    std::array<std::int16_t, 5> start;
    std::array<std::int16_t, 5> end;
};

CardOnEncoder ReadThroughExports() {
    std::int16_t cardId[8] = {}, reserved[8] = {}, areaNo[1] = {}, areaList1[4] = {}, areaList2[4] = {};
    std::int16_t rooms[12] = {}, copyFlag[1] = {}, kind[1] = {}, aux[4] = {}, start[6] = {}, end[6] = {};
    CardOnEncoder card{};
    card.result = ::ReadCard(cardId, reserved, areaNo, areaList1, areaList2, rooms, copyFlag, kind, aux, start, end);
    card.kind = kind[0];
    card.room = rooms[0];
    card.copyFlag = copyFlag[0];
    std::copy_n(start, 5, card.start.begin());
    std::copy_n(end, 5, card.end.begin());
    return card;
}

class DemoCardCycleTest : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        // The program folder as the build leaves it beside demora.
        const fs::path program = scratch_.path() / "program";
        fs::create_directories(program / "Db");
        fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "server/install/Zarimo.ini", program / "Zarimo.ini");
        fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "common/result_text/EncodeMsg.ini",
                      program / "Db/EncodeMsg.ini");
        // A factory card on the Mifare encoder at COM1, the port Zarimo.ini names.
        vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [](vt::dev::MifareEncoderState& s) {
            s.port = 1;
            s.placeCard(vt::dev::MifareClassic1K::Factory({0x5C, 0x91, 0x0E, 0xA7}));
            return true;
        });
        window_ = std::make_unique<TAPI_Demo>(QString::fromStdString(program.string() + "/"), VantrelExports{},
                                              [this](const DemoMessage& m) { shown_.push_back(m); });
    }

    // Clicks a button and returns the one box it showed.
    DemoMessage click(QPushButton* button) {
        shown_.clear();
        button->click();
        EXPECT_EQ(shown_.size(), 1u) << button->objectName().toStdString();
        return shown_.empty() ? DemoMessage{} : shown_.front();
    }

    std::vector<DemoMessage> shown_;
    std::unique_ptr<TAPI_Demo> window_;
};

TEST_F(DemoCardCycleTest, EncodesVerifiesAndRevokesAGuestCard) {
    window_->EncodeInit_Bt->click();
    ASSERT_TRUE(window_->EncodeGuestCard_Bt->isEnabled()) << "EncodeInit failed";
    ASSERT_TRUE(shown_.empty());
    // The lock-management software prepares factory cards for this system (sector 1).
    std::int16_t prepare[11] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(::M1EncryptCard_fx(prepare), VT_OK);

    window_->SD_GQI_Dtp->setDate(QDate(2024, 5, 1));
    window_->ST_GQI_Dtp->setTime(QTime(14, 0, 42));
    window_->ED_GQI_Dtp->setDate(QDate(2024, 5, 3));
    window_->ET_GQI_Dtp->setTime(QTime(12, 0));
    window_->se_Room1->setValue(70000);
    DemoMessage box = click(window_->EncodeGuestCard_Bt);
    EXPECT_EQ(box.caption, QStringLiteral("Information1"));
    EXPECT_EQ(box.text, QStringLiteral("操作成功"));

    CardOnEncoder card = ReadThroughExports();
    ASSERT_EQ(card.result, VT_OK);
    EXPECT_EQ(card.kind, 4);
    EXPECT_EQ(card.room, 4464);
    EXPECT_EQ(card.copyFlag, 1);
    EXPECT_EQ(card.start, (std::array<std::int16_t, 5>{2024, 5, 1, 14, 0}));
    EXPECT_EQ(card.end, (std::array<std::int16_t, 5>{2024, 5, 3, 12, 0}));

    // A second card on a card that is not empty is refused by the library.
    box = click(window_->EncodeGuestCard_Bt);
    EXPECT_EQ(box.caption, QStringLiteral("Information-13"));

    box = click(window_->ReadCard_Bt);
    EXPECT_EQ(box.kind, DemoMessage::Kind::Plain);
    EXPECT_EQ(box.text, QStringLiteral("Card serial number:A70E915C"));

    box = click(window_->ClearCard_Bt);
    EXPECT_EQ(box.caption, QStringLiteral("Information1"));
    card = ReadThroughExports();
    EXPECT_EQ(card.result, VT_OK);
    EXPECT_EQ(card.kind, 20);  // empty

    window_->EncodeExit_Bt->click();
    EXPECT_TRUE(window_->EncodeInit_Bt->isEnabled());
    EXPECT_FALSE(window_->ReadCard_Bt->isEnabled());
}

TEST_F(DemoCardCycleTest, ReadWithoutACardShowsTheLibrarysResult) {
    vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [](vt::dev::MifareEncoderState& s) {
        s.removeCard();
        return true;
    });
    window_->EncodeInit_Bt->click();
    const DemoMessage box = click(window_->ReadCard_Bt);
    EXPECT_EQ(box.kind, DemoMessage::Kind::Information);
    EXPECT_EQ(box.caption, QStringLiteral("Information-1"));
    EXPECT_EQ(box.text, QStringLiteral("发卡器上没有卡，请放好卡片"));
}

}  // namespace
