// The member-card test dialog (interface mode 3): the operator works the member
// adapter by hand. Every button holds the request lock around its adapter call.
#pragma once

#include <cstdint>

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace portello {

class TBaseMember;

class TMemberTestForm : public QDialog {
    Q_OBJECT

public:
    TMemberTestForm(QWidget* owner, TBaseMember& member);

    QPushButton* OpenPortBtn;
    QPushButton* beepBtn;
    QPushButton* ClosePortBtn;
    QLabel* Label3;
    QComboBox* ChannelCmb;
    QLabel* Label1;
    QLineEdit* CardNoEdit;
    QLabel* Label2;
    QLineEdit* PasswordEdit;
    QPushButton* ReadCardBtn;
    QPushButton* WriteCardBtn;

    // The hotel's member card for the text "酒店会员卡", the alliance card for
    // anything else, whatever was typed.
    int32_t Channel() const;

public slots:
    void OpenPortBtnClick();
    void beepBtnClick();
    void ClosePortBtnClick();
    // Shows the card number (unfiltered) and password the adapter reads.
    void ReadCardBtnClick();
    void WriteCardBtnClick();

private:
    TBaseMember& member_;
};

}  // namespace portello
