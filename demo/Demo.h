// Demora's one window: opens an encoder session from the lock-management
// software's Zarimo.ini, encodes a guest card for one room and stay, verifies and
// revokes the card on the encoder, and closes the session. Every library result is
// shown as the text the lock-management software keeps for it in Db/EncodeMsg.ini.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>
#include <QWidget>

#include "vantrel.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The five library functions the window calls. Defaults to the real exports;
// tests put their own functions in to see what reaches the library.
struct VantrelExports {
    decltype(&::EncodeInit) EncodeInit = &::EncodeInit;
    decltype(&::EncodeExit) EncodeExit = &::EncodeExit;
    decltype(&::MakeGuestCard) MakeGuestCard = &::MakeGuestCard;
    decltype(&::ReadCard) ReadCard = &::ReadCard;
    decltype(&::ClearCardData) ClearCardData = &::ClearCardData;
};

// One message box the window wants shown.
struct DemoMessage {
    enum class Kind {
        Information,  // a result box: information icon, OK button
        Plain,        // a plain box: no icon, the program's title as caption
    };
    Kind kind;
    QString caption;
    QString text;
};

// Shows a message box and returns when the user has closed it. Every box of the
// window goes through one presenter, so tests can watch them instead of blocking.
using DemoMessagePresenter = std::function<void(const DemoMessage&)>;

// The presenter of the real program: a modal QMessageBox.
void ShowDemoMessageBox(const DemoMessage& message);

// The folder of the running executable, with a trailing separator.
QString ProgramFolder();

// The program's title, "Demora": the caption of its plain boxes. Set as the
// application's name, not as Qt's display name, which the platform would append
// to every window caption.
void SetDemoraTitle();

class TAPI_Demo : public QWidget {
    Q_OBJECT

public:
    explicit TAPI_Demo(QWidget* parent = nullptr);
    // programFolder: where Zarimo.ini is looked for and Db/EncodeMsg.ini is read,
    // with a trailing separator.
    TAPI_Demo(QString programFolder, VantrelExports exports, DemoMessagePresenter presenter,
              QWidget* parent = nullptr);

    // The controls, under the names the integrator's manual uses for them.
    QLabel* Label2;
    QLineEdit* LockPath_Ed;
    QPushButton* EncodeInit_Bt;
    QPushButton* EncodeExit_Bt;
    QLabel* Label3;
    QDateTimeEdit* SD_GQI_Dtp;
    QDateTimeEdit* ST_GQI_Dtp;
    QLabel* Label4;
    QDateTimeEdit* ED_GQI_Dtp;
    QDateTimeEdit* ET_GQI_Dtp;
    QLabel* Label5;
    QSpinBox* se_Room1;
    QPushButton* EncodeGuestCard_Bt;
    QPushButton* ReadCard_Bt;
    QPushButton* ClearCard_Bt;

public slots:
    void FormCreate();
    void EncodeInit_BtClick();
    void EncodeGuestCard_BtClick();
    void ReadCard_BtClick();
    void ClearCard_BtClick();
    void EncodeExit_BtClick();
    // Shows the text of a library result code in an information box.
    void MakeCardMsgBox(std::int16_t code);

private:
    void createControls();
    void setSessionOpen(bool open);
    QString ProgramFile(const QString& relative) const;

    QString programFolder_;
    VantrelExports exports_;
    DemoMessagePresenter present_;
};

// "Card serial number:" text of a card identity: words 3, 2, 1, 0 as upper-case
// hexadecimal of at least two digits each.
QString CardSerialText(const std::int16_t* cardId);
