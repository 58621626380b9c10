#include "forms/MemberTestFormUnit.h"

#include <mutex>
#include <string>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "adapters/BaseMemberUnit.h"
#include "forms/DialogStyleUnit.h"
#include "protocols/ServerContextUnit.h"

namespace portello {

namespace {

const QString kHotelMemberCard = QStringLiteral("酒店会员卡");

}  // namespace

TMemberTestForm::TMemberTestForm(QWidget* owner, TBaseMember& member) : QDialog(owner), member_(member) {
    setObjectName(QStringLiteral("MemberTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    setFont(SansSerifFont());
    setFixedSize(441, 311);

    OpenPortBtn = PlaceButton(this, "OpenPortBtn", "打开串口", {32, 28, 100, 30}, &TMemberTestForm::OpenPortBtnClick);
    beepBtn = PlaceButton(this, "beepBtn", "Beep", {152, 28, 100, 30}, &TMemberTestForm::beepBtnClick);
    ClosePortBtn =
        PlaceButton(this, "ClosePortBtn", "关闭串口", {272, 28, 100, 30}, &TMemberTestForm::ClosePortBtnClick);

    Label3 = Place<QLabel>(this, "Label3", {32, 96, 60, 16}, QStringLiteral("类型"));
    ChannelCmb = new QComboBox(this);
    ChannelCmb->setObjectName(QStringLiteral("ChannelCmb"));
    ChannelCmb->setEditable(true);  // the text can also be typed
    ChannelCmb->setInsertPolicy(QComboBox::NoInsert);
    ChannelCmb->addItems({kHotelMemberCard, QStringLiteral("Brivant联盟卡")});
    ChannelCmb->setCurrentIndex(0);
    ChannelCmb->setGeometry(96, 92, 180, 22);

    Label1 = Place<QLabel>(this, "Label1", {32, 144, 60, 16}, QStringLiteral("卡号"));
    CardNoEdit = Place<QLineEdit>(this, "CardNoEdit", {96, 140, 276, 22});
    Label2 = Place<QLabel>(this, "Label2", {32, 192, 60, 16}, QStringLiteral("密码:"));
    PasswordEdit = Place<QLineEdit>(this, "PasswordEdit", {96, 188, 276, 22});

    ReadCardBtn = PlaceButton(this, "ReadCardBtn", "读卡", {96, 244, 100, 30}, &TMemberTestForm::ReadCardBtnClick);
    WriteCardBtn = PlaceButton(this, "WriteCardBtn", "写卡", {216, 244, 100, 30}, &TMemberTestForm::WriteCardBtnClick);
}

int32_t TMemberTestForm::Channel() const {
    return ChannelCmb->currentText() == kHotelMemberCard ? HotelMemberCardChannel : AllianceCardChannel;
}

void TMemberTestForm::OpenPortBtnClick() {
    std::lock_guard guard(RequestLock());
    member_.OpenPort();
}

void TMemberTestForm::beepBtnClick() {
    std::lock_guard guard(RequestLock());
    member_.Beep();
}

void TMemberTestForm::ClosePortBtnClick() {
    std::lock_guard guard(RequestLock());
    member_.ClosePort();
}

void TMemberTestForm::ReadCardBtnClick() {
    std::string cardNo, password, expireDate, guestName, score;
    const int32_t channel = Channel();
    {
        std::lock_guard guard(RequestLock());
        member_.ReadMemberCard(false, cardNo, password, expireDate, guestName, score, channel);
    }
    CardNoEdit->setText(QString::fromStdString(cardNo));
    PasswordEdit->setText(QString::fromStdString(password));
}

void TMemberTestForm::WriteCardBtnClick() {
    const std::string cardNo = CardNoEdit->text().toStdString();
    const int32_t channel = Channel();
    std::lock_guard guard(RequestLock());
    member_.WriteMemberCard(cardNo, "", "", "", channel);
}

}  // namespace portello
