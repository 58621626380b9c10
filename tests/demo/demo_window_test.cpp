// Demora's window against a recording stand-in for the library: what the buttons
// hand to the library, which boxes they show, and the two-state button machine.
#include "Demo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// What the window handed to the library, and what the library answers.
struct Library {
    std::int16_t encodeInitResult = VT_OK;
    std::int16_t encodeExitResult = VT_OK;
    std::int16_t makeGuestCardResult = VT_OK;
    std::int16_t readCardResult = VT_OK;
    std::int16_t clearCardResult = VT_OK;
    std::array<std::int16_t, 8> readCardId{};

    std::vector<std::string> calls;
    std::string initPath;
    std::array<std::int16_t, 12> rooms{};
    std::int32_t areaNo = -1;
    std::int32_t copyFlag = -1;
    std::array<std::int16_t, 5> start{};
    std::array<std::int16_t, 5> end{};
    bool otherSlotsZero = false;
};
Library lib;

bool allZero(const std::int16_t* words, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (words[i] != 0) return false;
    return true;
}

vt_result FakeEncodeInit(char* buffer) {
    lib.calls.push_back("EncodeInit");
    // The library copies the first 255 bytes of the buffer and reports the port in byte 1.
    lib.initPath.assign(buffer, ::strnlen(buffer, 255));
    buffer[1] = 1;
    return lib.encodeInitResult;
}
vt_result FakeEncodeExit() {
    lib.calls.push_back("EncodeExit");
    return lib.encodeExitResult;
}
vt_result FakeMakeGuestCard(int16_t* cardId, void* reserved, int32_t areaNo, const int16_t* areaList1,
                            const int16_t* areaList2, const int16_t* rooms, int32_t copyFlag,
                            const int16_t* cardInfo, const int16_t* auxList, int16_t* startTime,
                            int16_t* endTime) {
    lib.calls.push_back("MakeGuestCard");
    std::copy_n(rooms, 12, lib.rooms.begin());
    std::copy_n(startTime, 5, lib.start.begin());
    std::copy_n(endTime, 5, lib.end.begin());
    lib.areaNo = areaNo;
    lib.copyFlag = copyFlag;
    lib.otherSlotsZero = allZero(static_cast<const int16_t*>(reserved), 8) && allZero(areaList1, 4) &&
                         allZero(areaList2, 4) && allZero(cardInfo, 2) && allZero(auxList, 4);
    // As the real builder does: the identity comes back, the years are changed in place.
    std::fill_n(cardId, 8, 0x7F);
    startTime[0] -= 2000;
    endTime[0] -= 2000;
    return lib.makeGuestCardResult;
}
vt_result FakeReadCard(int16_t* cardId, void*, int16_t* areaNo, int16_t* areaList1, int16_t* areaList2,
                       int16_t* rooms, int16_t* copyFlag, int16_t* cardKind, void*, int16_t* startTime,
                       int16_t* endTime) {
    lib.calls.push_back("ReadCard");
    // Touch every output word the library may write, so a short block shows under the sanitizers.
    std::copy(lib.readCardId.begin(), lib.readCardId.end(), cardId);
    *areaNo = 0;
    std::fill_n(areaList1, 4, 0);
    std::fill_n(areaList2, 4, 0);
    std::fill_n(rooms, 12, 0);
    *copyFlag = 0;
    *cardKind = 4;
    std::fill_n(startTime, 6, 0);
    std::fill_n(endTime, 6, 0);
    return lib.readCardResult;
}
vt_result FakeClearCardData(int16_t* cardId) {
    lib.calls.push_back("ClearCardData");
    std::fill_n(cardId, 8, 0);
    return lib.clearCardResult;
}

class DemoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = Library{};
        ASSERT_TRUE(folder_.isValid());
        programFolder_ = folder_.path() + QLatin1Char('/');
        QDir(folder_.path()).mkpath(QStringLiteral("Db"));
        std::ofstream(QFile::encodeName(programFolder_ + QStringLiteral("Db/EncodeMsg.ini")).toStdString())
            << "[2052]\r\nrlOK=done\r\nrlCardPlace=发卡器上没有卡\r\n"
               "rlParameterInvalid=bad argument\r\nrlPassError=key refused\r\nrlUnKnown=who knows\r\n";
        VantrelExports exports;
        exports.EncodeInit = &FakeEncodeInit;
        exports.EncodeExit = &FakeEncodeExit;
        exports.MakeGuestCard = &FakeMakeGuestCard;
        exports.ReadCard = &FakeReadCard;
        exports.ClearCardData = &FakeClearCardData;
        window_ = std::make_unique<TAPI_Demo>(programFolder_, exports,
                                              [this](const DemoMessage& m) { shown_.push_back(m); });
    }

    // The enabled state of the five buttons: init, encode, verify, revoke, exit.
    std::array<bool, 5> buttons() const {
        return {window_->EncodeInit_Bt->isEnabled(), window_->EncodeGuestCard_Bt->isEnabled(),
                window_->ReadCard_Bt->isEnabled(), window_->ClearCard_Bt->isEnabled(),
                window_->EncodeExit_Bt->isEnabled()};
    }
    static constexpr std::array<bool, 5> kClosed{true, false, false, false, false};
    static constexpr std::array<bool, 5> kOpen{false, true, true, true, true};

    void openSession() {
        window_->EncodeInit_Bt->click();
        ASSERT_EQ(buttons(), kOpen);
    }

    QTemporaryDir folder_;
    QString programFolder_;
    std::vector<DemoMessage> shown_;
    std::unique_ptr<TAPI_Demo> window_;
};

TEST_F(DemoWindowTest, StartsClosedWithThePathBesideTheProgramAndTheSpecifiedValues) {
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Hotel lock system SDK V4.0"));
    EXPECT_EQ(window_->LockPath_Ed->text(), programFolder_ + QStringLiteral("Zarimo.ini"));
    EXPECT_EQ(buttons(), kClosed);
    EXPECT_EQ(window_->se_Room1->value(), 301);
    EXPECT_EQ(window_->se_Room1->minimum(), 0);
    EXPECT_EQ(window_->se_Room1->maximum(), 100000);
    for (QDateTimeEdit* p : {window_->SD_GQI_Dtp, window_->ED_GQI_Dtp}) EXPECT_EQ(p->date(), QDate(2001, 7, 2));
    for (QDateTimeEdit* p : {window_->ST_GQI_Dtp, window_->ET_GQI_Dtp}) EXPECT_EQ(p->time(), QTime(11, 22));
    // A button of the closed state does nothing.
    window_->EncodeGuestCard_Bt->click();
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(DemoWindowTest, EncodeInitGetsThePathAndOpensTheSession) {
    window_->LockPath_Ed->setText(QStringLiteral("/opt/lock/Zarimo.ini"));
    openSession();
    EXPECT_EQ(lib.initPath, "/opt/lock/Zarimo.ini");
    EXPECT_TRUE(shown_.empty());
}

TEST_F(DemoWindowTest, FailedEncodeInitShowsItsTextAndKeepsTheSessionClosed) {
    lib.encodeInitResult = VT_PARAMETER_INVALID;
    window_->EncodeInit_Bt->click();
    EXPECT_EQ(buttons(), kClosed);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, DemoMessage::Kind::Information);
    EXPECT_EQ(shown_[0].caption, QStringLiteral("Information-8"));
    EXPECT_EQ(shown_[0].text, QStringLiteral("bad argument"));
}

TEST_F(DemoWindowTest, PathTooLongForTheBufferIsRefusedWithoutCallingTheLibrary) {
    window_->LockPath_Ed->setText(QStringLiteral("/") + QString(255, QLatin1Char('a')));  // 256 bytes
    window_->EncodeInit_Bt->click();
    EXPECT_EQ(buttons(), kClosed);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, QStringLiteral("Information-8"));
    EXPECT_TRUE(lib.calls.empty());

    // 255 bytes and the terminating zero fit.
    window_->LockPath_Ed->setText(QStringLiteral("/") + QString(254, QLatin1Char('a')));
    openSession();
    EXPECT_EQ(lib.initPath.size(), 255u);
}

TEST_F(DemoWindowTest, RoomValueReachesTheLibraryAsItsLow16Bits) {
    openSession();
    const struct {
        int spin;
        std::int16_t room;
    } cases[] = {{70000, 4464}, {301, 301}, {65535, -1}, {65536, 0}, {100000, -31072}};
    for (const auto& c : cases) {
        window_->se_Room1->setValue(c.spin);
        window_->EncodeGuestCard_Bt->click();
        EXPECT_EQ(lib.rooms[0], c.room) << c.spin;
        std::array<std::int16_t, 12> expected{};
        expected[0] = c.room;
        EXPECT_EQ(lib.rooms, expected);
    }
}

TEST_F(DemoWindowTest, UntouchedPickersGiveTheDateOfTheDatePickersAndTheTimeOfTheTimePickers) {
    openSession();
    window_->EncodeGuestCard_Bt->click();
    const std::array<std::int16_t, 5> expected{2001, 7, 2, 11, 22};
    EXPECT_EQ(lib.start, expected);
    EXPECT_EQ(lib.end, expected);
    EXPECT_EQ(lib.copyFlag, 1);
    EXPECT_EQ(lib.areaNo, 0);
    EXPECT_TRUE(lib.otherSlotsZero);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, QStringLiteral("Information1"));
    EXPECT_EQ(shown_[0].text, QStringLiteral("done"));
}

TEST_F(DemoWindowTest, GuestCardDropsSecondsAndTakesEachPartFromItsPicker) {
    openSession();
    window_->SD_GQI_Dtp->setDateTime(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    window_->ST_GQI_Dtp->setDateTime(QDateTime(QDate(1999, 1, 1), QTime(14, 5, 48)));
    // No check that the end lies after the start.
    window_->ED_GQI_Dtp->setDateTime(QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    window_->ET_GQI_Dtp->setDateTime(QDateTime(QDate(2030, 6, 6), QTime(9, 7, 1)));
    lib.makeGuestCardResult = VT_PASS_ERROR;
    window_->EncodeGuestCard_Bt->click();
    EXPECT_EQ(lib.start, (std::array<std::int16_t, 5>{2024, 12, 31, 14, 5}));
    EXPECT_EQ(lib.end, (std::array<std::int16_t, 5>{2024, 2, 29, 9, 7}));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, QStringLiteral("Information-14"));
    EXPECT_EQ(shown_[0].text, QStringLiteral("key refused"));
    EXPECT_EQ(buttons(), kOpen);
}

TEST_F(DemoWindowTest, ReadWithoutACardShowsTheResultTextAndNoSerial) {
    openSession();
    lib.readCardResult = VT_CARD_PLACE;
    lib.readCardId = {0x12, 0x34, 0x56, 0x78};
    window_->ReadCard_Bt->click();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, DemoMessage::Kind::Information);
    EXPECT_EQ(shown_[0].caption, QStringLiteral("Information-1"));
    EXPECT_EQ(shown_[0].text, QStringLiteral("发卡器上没有卡"));
    EXPECT_EQ(buttons(), kOpen);
}

TEST_F(DemoWindowTest, SuccessfulReadShowsTheSerialMostSignificantByteFirst) {
    openSession();
    lib.readCardId = {0x12, 0x34, 0x56, 0x78};
    window_->ReadCard_Bt->click();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, DemoMessage::Kind::Plain);
    EXPECT_EQ(shown_[0].text, QStringLiteral("Card serial number:78563412"));
}

TEST_F(DemoWindowTest, SerialTextHasTwoUpperCaseDigitsPerByte) {
    const struct {
        std::array<std::int16_t, 8> id;
        const char* text;
    } cases[] = {
        {{0x12, 0x34, 0x56, 0x78}, "78563412"},
        {{0x0A, 0x00, 0xFF, 0x05}, "05FF000A"},
        {{0xab, 0xcd, 0xef, 0x01, 0x99, 0x99}, "01EFCDAB"},  // words 4 to 7 are not part of the serial
    };
    for (const auto& c : cases) EXPECT_EQ(CardSerialText(c.id.data()), QLatin1String(c.text));
}

TEST_F(DemoWindowTest, RevokeShowsTheResultWhateverItIs) {
    openSession();
    for (std::int16_t result : {VT_OK, VT_CARD_PLACE}) {
        shown_.clear();
        lib.clearCardResult = result;
        window_->ClearCard_Bt->click();
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].caption, QStringLiteral("Information") + QString::number(result));
    }
    EXPECT_EQ(lib.calls.back(), "ClearCardData");
}

TEST_F(DemoWindowTest, EncodeExitClosesTheSessionEvenWhenItFails) {
    for (std::int16_t result : {VT_OK, VT_COM_PORT_OPEN_ERROR, VT_NOT_SUPPORTED}) {
        lib.encodeExitResult = result;
        openSession();
        window_->EncodeExit_Bt->click();
        EXPECT_EQ(buttons(), kClosed) << result;
        EXPECT_EQ(lib.calls.back(), "EncodeExit");
    }
    EXPECT_TRUE(shown_.empty());
}

TEST_F(DemoWindowTest, ResultBoxShowsTheStoredTextOrNothingWithTheCodeInTheCaption) {
    const struct {
        std::int16_t code;
        const char* caption;
        const char* text;
    } cases[] = {
        {1, "Information1", "done"},
        {-8, "Information-8", "bad argument"},
        {-5, "Information-5", ""},  // key missing from the file
        {42, "Information42", "who knows"},
        {-300, "Information-300", "who knows"},
    };
    for (const auto& c : cases) {
        shown_.clear();
        window_->MakeCardMsgBox(c.code);
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].kind, DemoMessage::Kind::Information);
        EXPECT_EQ(shown_[0].caption, QLatin1String(c.caption));
        EXPECT_EQ(shown_[0].text, QLatin1String(c.text));
    }

    // Without the file every box still shows, with an empty text.
    QFile::remove(programFolder_ + QStringLiteral("Db/EncodeMsg.ini"));
    shown_.clear();
    window_->MakeCardMsgBox(1);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, QStringLiteral("Information1"));
    EXPECT_TRUE(shown_[0].text.isEmpty());
}

}  // namespace
