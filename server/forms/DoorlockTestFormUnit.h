// The door-lock test dialog: the operator works the lock adapter and the record
// store by hand, the way an IssueCard request does. Every button that reaches the
// adapter or the store holds the request lock, so it never overlaps a request
// being handled on a connection thread.
#pragma once

#include <QDialog>

#include "values/LocalDateTime.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace portello {

class TBaseDoorlock;
class TDoorlockRecordManager;
class TSysOption;

class TDoorlockTestForm : public QDialog {
    Q_OBJECT

public:
    TDoorlockTestForm(QWidget* owner, TBaseDoorlock& doorlock, TDoorlockRecordManager& store,
                      const TSysOption& sysOption, TClock clock = SystemClock());

    QPushButton* OpenPortBtn;
    QPushButton* beepBtn;
    QPushButton* ClosePortBtn;
    QLabel* Label2;
    QLineEdit* RoomBuildingCodeTxt;
    QLabel* Label3;
    QLineEdit* RoomFloorCodeTxt;
    QLabel* Label4;
    QLineEdit* RoomNoTxt;
    QLabel* Label7;
    QLineEdit* CheckInDateTimeTxt;
    QLabel* Label8;
    QLineEdit* CheckOutDateTimeTxt;
    QCheckBox* IsCopyCheckBox;
    QPushButton* WriteCardBtn;
    QLabel* Label1;
    QLineEdit* CardNoTxt;
    QPushButton* ReadCardBtn;
    QPushButton* EraseCardBtn;

public slots:
    void OpenPortBtnClick();
    void beepBtnClick();
    void ClosePortBtnClick();
    // Issues a card for the room and the typed stay; the record store gets what an
    // IssueCard request would give it. An unreadable date-time is shown and
    // nothing is issued.
    void WriteCardBtnClick();
    void ReadCardBtnClick();
    void EraseCardBtnClick();

private:
    TBaseDoorlock& doorlock_;
    TDoorlockRecordManager& store_;
    const TSysOption& sysOption_;
    TClock clock_;
};

// "yyyy-mm-dd hh:nn:ss" read back as a date-time; nullopt for any other text.
std::optional<TDateTime> ParseTestDateTime(const QString& text);

}  // namespace portello
