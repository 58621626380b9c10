#include "MemberTestFormUnit.h"

#include <mutex>
#include <string>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "BaseMemberUnit.h"
#include "DialogStyleUnit.h"
#include "ServerContextUnit.h"

namespace portello {

namespace {

const QString kHotelMemberCard = QStringLiteral("酒店会员卡");

}  // namespace

TMemberTestForm::TMemberTestForm(QWidget* owner, TBaseMember& member) : QDialog(owner), member_(member) {
    setObjectName(QStringLiteral("MemberTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    setFont(SansSerifFont());
    setFixedSize(441, 311);

    auto button = [this](QPushButton*& field, const char* name, const char* caption, QRect place,
                         void (TMemberTestForm::*handler)()) {
        field = new QPushButton(QString::fromUtf8(caption), this);
        field->setObjectName(QLatin1String(name));
        field->setGeometry(place);
        connect(field, &QPushButton::clicked, this, handler);
    };
    auto label = [this](QLabel*& field, const char* name, const char* caption, QRect place) {
        field = new QLabel(QString::fromUtf8(caption), this);
        field->setObjectName(QLatin1String(name));
        field->setGeometry(place);
    };
    auto edit = [this](QLineEdit*& field, const char* name, QRect place) {
        field = new QLineEdit(this);
        field->setObjectName(QLatin1String(name));
        field->setGeometry(place);
    };

    button(OpenPortBtn, "OpenPortBtn", "打开串口", {32, 28, 100, 30}, &TMemberTestForm::OpenPortBtnClick);
    button(beepBtn, "beepBtn", "Beep", {152, 28, 100, 30}, &TMemberTestForm::beepBtnClick);
    button(ClosePortBtn, "ClosePortBtn", "关闭串口", {272, 28, 100, 30}, &TMemberTestForm::ClosePortBtnClick);

    label(Label3, "Label3", "类型", {32, 96, 60, 16});
    ChannelCmb = new QComboBox(this);
    ChannelCmb->setObjectName(QStringLiteral("ChannelCmb"));
    ChannelCmb->setEditable(true);  // the text can also be typed
    ChannelCmb->setInsertPolicy(QComboBox::NoInsert);
    ChannelCmb->addItems({kHotelMemberCard, QStringLiteral("Brivant联盟卡")});
    ChannelCmb->setCurrentIndex(0);
    ChannelCmb->setGeometry(96, 92, 180, 22);

    label(Label1, "Label1", "卡号", {32, 144, 60, 16});
    edit(CardNoEdit, "CardNoEdit", {96, 140, 276, 22});
    label(Label2, "Label2", "密码:", {32, 192, 60, 16});
    edit(PasswordEdit, "PasswordEdit", {96, 188, 276, 22});

    button(ReadCardBtn, "ReadCardBtn", "读卡", {96, 244, 100, 30}, &TMemberTestForm::ReadCardBtnClick);
    button(WriteCardBtn, "WriteCardBtn", "写卡", {216, 244, 100, 30}, &TMemberTestForm::WriteCardBtnClick);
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
