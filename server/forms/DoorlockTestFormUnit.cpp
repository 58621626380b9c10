#include "forms/DoorlockTestFormUnit.h"

#include <mutex>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "adapters/BaseDoorlockUnit.h"
#include "forms/DialogStyleUnit.h"
#include "store/DoorlockRecordManagerUnit.h"
#include "forms/MessageBoxUnit.h"
#include "protocols/ServerContextUnit.h"
#include "settings/SysOptionUnit.h"

namespace portello {

namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The guest name of every test card.
const std::string kTestGuest = "Test";

}  // namespace

std::optional<TDateTime> ParseTestDateTime(const QString& text) {
    const QString trimmed = text.trimmed();
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    if (space < 0) return std::nullopt;
    return ParseDateTime(trimmed.left(space).toStdString(), trimmed.mid(space + 1).toStdString());
}

TDoorlockTestForm::TDoorlockTestForm(QWidget* owner, TBaseDoorlock& doorlock, TDoorlockRecordManager& store,
                                     const TSysOption& sysOption, TClock clock)
    : QDialog(owner), doorlock_(doorlock), store_(store), sysOption_(sysOption), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("DoorlockTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    setFont(SansSerifFont());
    setFixedSize(599, 394);

    // Row 1: the encoder.
    OpenPortBtn = PlaceButton(this, "OpenPortBtn", "打开串口", {32, 32, 100, 30}, &TDoorlockTestForm::OpenPortBtnClick);
    beepBtn = PlaceButton(this, "beepBtn", "Beep", {152, 32, 100, 30}, &TDoorlockTestForm::beepBtnClick);
    ClosePortBtn =
        PlaceButton(this, "ClosePortBtn", "关闭串口", {272, 32, 100, 30}, &TDoorlockTestForm::ClosePortBtnClick);

    // Row 2: the room.
    Label2 = Place<QLabel>(this, "Label2", {32, 108, 40, 16}, QStringLiteral("楼号:"));
    RoomBuildingCodeTxt = Place<QLineEdit>(this, "RoomBuildingCodeTxt", {76, 104, 80, 22}, QStringLiteral("00"));
    Label3 = Place<QLabel>(this, "Label3", {192, 108, 40, 16}, QStringLiteral("楼层:"));
    RoomFloorCodeTxt = Place<QLineEdit>(this, "RoomFloorCodeTxt", {236, 104, 80, 22}, QStringLiteral("01"));
    Label4 = Place<QLabel>(this, "Label4", {352, 108, 40, 16}, QStringLiteral("房号:"));
    RoomNoTxt = Place<QLineEdit>(this, "RoomNoTxt", {396, 104, 80, 22}, QStringLiteral("01"));

    // Row 3: the stay, from an hour ago to two days ahead.
    const TDateTime now = clock_();
    Label7 = Place<QLabel>(this, "Label7", {32, 164, 64, 16}, QStringLiteral("起始时间："));
    CheckInDateTimeTxt = Place<QLineEdit>(this, "CheckInDateTimeTxt", {100, 160, 180, 22},
                                          FromUtf8(FormatDateTime(AddMinutes(now, -60))));
    Label8 = Place<QLabel>(this, "Label8", {296, 164, 20, 16}, QStringLiteral("到"));
    CheckOutDateTimeTxt = Place<QLineEdit>(this, "CheckOutDateTimeTxt", {320, 160, 180, 22},
                                           FromUtf8(FormatDateTime(AddMinutes(now, 2 * 24 * 60))));

    // Row 4: copy card and write.
    IsCopyCheckBox = new QCheckBox(QStringLiteral("复制"), this);
    IsCopyCheckBox->setObjectName(QStringLiteral("IsCopyCheckBox"));
    IsCopyCheckBox->setGeometry(32, 224, 80, 20);
    WriteCardBtn =
        PlaceButton(this, "WriteCardBtn", "写卡", {152, 218, 100, 30}, &TDoorlockTestForm::WriteCardBtnClick);

    // Row 5: read and erase.
    Label1 = Place<QLabel>(this, "Label1", {32, 300, 40, 16}, QStringLiteral("卡号"));
    CardNoTxt = Place<QLineEdit>(this, "CardNoTxt", {76, 296, 180, 22}, QString());
    ReadCardBtn = PlaceButton(this, "ReadCardBtn", "读卡", {272, 292, 100, 30}, &TDoorlockTestForm::ReadCardBtnClick);
    EraseCardBtn =
        PlaceButton(this, "EraseCardBtn", "销卡", {392, 292, 100, 30}, &TDoorlockTestForm::EraseCardBtnClick);
}

void TDoorlockTestForm::OpenPortBtnClick() {
    std::lock_guard guard(RequestLock());
    doorlock_.OpenPort();
}

void TDoorlockTestForm::beepBtnClick() {
    std::lock_guard guard(RequestLock());
    doorlock_.Beep();
}

void TDoorlockTestForm::ClosePortBtnClick() {
    std::lock_guard guard(RequestLock());
    doorlock_.ClosePort();
}

void TDoorlockTestForm::EraseCardBtnClick() {
    std::lock_guard guard(RequestLock());
    doorlock_.EraseCard();
}

void TDoorlockTestForm::ReadCardBtnClick() {
    int64_t cardNo = 0;
    {
        std::lock_guard guard(RequestLock());
        if (!doorlock_.ReadCard(cardNo)) cardNo = 0;
    }
    CardNoTxt->setText(QString::number(cardNo));
}

void TDoorlockTestForm::WriteCardBtnClick() {
    const std::string buildingCode = RoomBuildingCodeTxt->text().toStdString();
    const std::string floorCode = RoomFloorCodeTxt->text().toStdString();
    const std::string roomNo = RoomNoTxt->text().toStdString();
    const std::string roomKey = buildingCode + floorCode + roomNo;

    std::optional<TDateTime> checkIn, checkOut;
    for (auto [edit, value] : {std::pair{CheckInDateTimeTxt, &checkIn}, std::pair{CheckOutDateTimeTxt, &checkOut}}) {
        *value = ParseTestDateTime(edit->text());
        if (!*value) {
            ShowMessageBox(this, TMessageIcon::Error, ErrorCaption(),
                           QStringLiteral("'%1' is not a valid date and time").arg(edit->text()));
            return;
        }
    }
    const bool isCopy = IsCopyCheckBox->isChecked();

    std::lock_guard guard(RequestLock());
    // The typed check-in is the start unless the record store keeps the rooms'
    // check-in times; no delay is applied to the typed times.
    TDateTime start = *checkIn;
    if (sysOption_.UseNativeDoorlockDb) {
        std::optional<TDateTime> stored = isCopy ? store_.GetLastCheckInTime(roomKey) : std::nullopt;
        if (stored) {
            start = *stored;
        } else {
            start = AddMinutes(clock_(), -sysOption_.DelayMinutes);
            if (isCopy) store_.AddRoom(roomKey, start);
        }
    }
    int64_t cardNo = 0;
    const bool ok =
        doorlock_.IssueCard("", buildingCode, floorCode, roomNo, kTestGuest, start, *checkOut, isCopy, cardNo);
    if (ok && sysOption_.UseNativeDoorlockDb && !isCopy) store_.SetLastCheckInTime(roomKey, start);
    if (sysOption_.SaveDoorlockRecord)
        store_.AddIssueRecord("", ok ? std::to_string(cardNo) : "0", roomKey, 1, start, *checkIn, *checkOut, isCopy,
                              kTestGuest, clock_());
}

}  // namespace portello
