#include "Demo.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <utility>

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>

#include "install/installed_data.h"
#include "result_text/result_text.h"

namespace {

// EncodeInit takes the path in a 256-byte buffer: at most 255 bytes and the zero.
constexpr std::size_t kPathBufferSize = 256;

// Blocks of 16-bit words handed to the library, zero-filled. Sizes are those the
// library reads or writes for each slot; the date blocks hold six words so a
// time card read back fits as well.
using IdentityBlock = std::array<std::int16_t, 8>;
using DateBlock = std::array<std::int16_t, 6>;
using RoomBlock = std::array<std::int16_t, 12>;
using ListBlock = std::array<std::int16_t, 4>;
using WordBlock = std::array<std::int16_t, 1>;

// A guest card's start or end: year (four digits), month, day, hour, minute;
// seconds and milliseconds are dropped.
DateBlock DateBlockOf(const QDate& date, const QTime& time) {
    DateBlock block{};
    block[0] = static_cast<std::int16_t>(date.year());
    block[1] = static_cast<std::int16_t>(date.month());
    block[2] = static_cast<std::int16_t>(date.day());
    block[3] = static_cast<std::int16_t>(time.hour());
    block[4] = static_cast<std::int16_t>(time.minute());
    return block;
}

QFont ControlFont(const char* family, int pixelSize) {
    QFont font(QString::fromUtf8(family));
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

void ShowDemoMessageBox(const DemoMessage& message) {
    const bool information = message.kind == DemoMessage::Kind::Information;
    QMessageBox box(information ? QMessageBox::Information : QMessageBox::NoIcon, message.caption,
                    message.text, QMessageBox::Ok);
    box.exec();
}

QString ProgramFolder() {
    // None of the programs takes arguments or depends on the working directory:
    // its settings and texts live beside the executable, wherever it was started from.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

void SetDemoraTitle() { QCoreApplication::setApplicationName(QStringLiteral("Demora")); }

QString CardSerialText(const std::int16_t* cardId) {
    QString text;
    for (int i = 3; i >= 0; --i)
        text += QStringLiteral("%1").arg(static_cast<std::uint16_t>(cardId[i]), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

TAPI_Demo::TAPI_Demo(QWidget* parent)
    : TAPI_Demo(ProgramFolder(), VantrelExports{}, &ShowDemoMessageBox, parent) {}

TAPI_Demo::TAPI_Demo(QString programFolder, VantrelExports exports, DemoMessagePresenter presenter,
                     QWidget* parent)
    : QWidget(parent),
      programFolder_(std::move(programFolder)),
      exports_(exports),
      present_(std::move(presenter)) {
    createControls();
    FormCreate();
}

void TAPI_Demo::createControls() {
    setWindowTitle(QStringLiteral("Hotel lock system SDK V4.0"));
    resize(472, 448);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));

    const QFont labelFont = ControlFont("MS Sans Serif", 13);
    const QFont pickerFont = ControlFont("宋体", 16);
    const QFont spinFont = ControlFont("宋体", 17);

    auto label = [&](const char* text, int left, int top, bool rightAligned) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setFont(labelFont);
        l->adjustSize();
        l->move(left, top);
        if (rightAligned) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto button = [&](const char* text, int left, int top, bool enabled) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setGeometry(left, top, 153, 33);
        b->setEnabled(enabled);
        return b;
    };
    // The date pickers show the locale's long date, the time pickers a time; the
    // window takes only the date of the one and the time of the other.
    const QDateTime dateStart(QDate(2001, 7, 2), QTime(11, 21));
    const QDateTime timeStart(QDate(2001, 7, 2), QTime(11, 22));
    auto datePicker = [&](int left, int top) {
        auto* p = new QDateTimeEdit(dateStart, this);
        p->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
        p->setCalendarPopup(true);
        p->setFont(pickerFont);
        p->setGeometry(left, top, 198, 24);
        return p;
    };
    auto timePicker = [&](int left, int top) {
        auto* p = new QDateTimeEdit(timeStart, this);
        p->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        p->setFont(pickerFont);
        p->setGeometry(left, top, 105, 25);
        return p;
    };

    Label2 = label("Hotel lock system path:", 24, 32, false);
    LockPath_Ed = new QLineEdit(this);
    LockPath_Ed->setGeometry(24, 56, 409, 21);
    EncodeInit_Bt = button("[1] EncodeInit", 120, 80, true);
    EncodeExit_Bt = button("EncodeExit", 280, 80, false);

    Label3 = label("From time:", 33, 126, true);
    SD_GQI_Dtp = datePicker(123, 121);
    ST_GQI_Dtp = timePicker(328, 120);
    Label4 = label("Until time:", 30, 158, true);
    ED_GQI_Dtp = datePicker(123, 154);
    ET_GQI_Dtp = timePicker(328, 153);

    Label5 = label("Room number:", 32, 192, false);
    se_Room1 = new QSpinBox(this);
    se_Room1->setRange(0, 100000);
    se_Room1->setValue(301);
    se_Room1->setFont(spinFont);
    se_Room1->setGeometry(122, 190, 106, 27);

    EncodeGuestCard_Bt = button("[2]Encode guest card", 280, 186, false);
    ReadCard_Bt = button("Verify card", 280, 236, false);
    ClearCard_Bt = button("[3] Revoke card", 280, 286, false);

    const struct {
        QWidget* widget;
        const char* name;
    } names[] = {
        {Label2, "Label2"},       {LockPath_Ed, "LockPath_Ed"}, {EncodeInit_Bt, "EncodeInit_Bt"},
        {EncodeExit_Bt, "EncodeExit_Bt"}, {Label3, "Label3"}, {SD_GQI_Dtp, "SD_GQI_Dtp"},
        {ST_GQI_Dtp, "ST_GQI_Dtp"}, {Label4, "Label4"},   {ED_GQI_Dtp, "ED_GQI_Dtp"},
        {ET_GQI_Dtp, "ET_GQI_Dtp"}, {Label5, "Label5"},   {se_Room1, "se_Room1"},
        {EncodeGuestCard_Bt, "EncodeGuestCard_Bt"},       {ReadCard_Bt, "ReadCard_Bt"},
        {ClearCard_Bt, "ClearCard_Bt"},
    };
    for (const auto& n : names) n.widget->setObjectName(QLatin1String(n.name));
    setObjectName(QStringLiteral("API_Demo"));

    connect(EncodeInit_Bt, &QPushButton::clicked, this, &TAPI_Demo::EncodeInit_BtClick);
    connect(EncodeGuestCard_Bt, &QPushButton::clicked, this, &TAPI_Demo::EncodeGuestCard_BtClick);
    connect(ReadCard_Bt, &QPushButton::clicked, this, &TAPI_Demo::ReadCard_BtClick);
    connect(ClearCard_Bt, &QPushButton::clicked, this, &TAPI_Demo::ClearCard_BtClick);
    connect(EncodeExit_Bt, &QPushButton::clicked, this, &TAPI_Demo::EncodeExit_BtClick);
}

void TAPI_Demo::FormCreate() { LockPath_Ed->setText(ProgramFile(QStringLiteral("Zarimo.ini"))); }

// A read-only file of the program folder; an installed Demora without one beside
// it uses the one of its installed data folder.
QString TAPI_Demo::ProgramFile(const QString& relative) const {
    const std::filesystem::path folder(QFile::encodeName(programFolder_).toStdString());
    return QFile::decodeName(
        vt::ProgramOrInstalledFile(folder, QFile::encodeName(relative).toStdString(), "demora").c_str());
}

void TAPI_Demo::setSessionOpen(bool open) {
    EncodeInit_Bt->setEnabled(!open);
    EncodeGuestCard_Bt->setEnabled(open);
    ReadCard_Bt->setEnabled(open);
    ClearCard_Bt->setEnabled(open);
    EncodeExit_Bt->setEnabled(open);
}

void TAPI_Demo::EncodeInit_BtClick() {
    const QByteArray path = QFile::encodeName(LockPath_Ed->text());
    // A longer path would have to be cut, and the library would then quietly read
    // its defaults from some other file: refuse it as an invalid argument instead.
    if (path.size() >= static_cast<qsizetype>(kPathBufferSize)) {
        MakeCardMsgBox(VT_PARAMETER_INVALID);
        return;
    }
    std::array<char, kPathBufferSize> buffer{};
    std::memcpy(buffer.data(), path.constData(), static_cast<std::size_t>(path.size()));
    const std::int16_t result = exports_.EncodeInit(buffer.data());
    if (result == VT_OK)
        setSessionOpen(true);
    else
        MakeCardMsgBox(result);
}

void TAPI_Demo::EncodeGuestCard_BtClick() {
    DateBlock start = DateBlockOf(SD_GQI_Dtp->date(), ST_GQI_Dtp->time());
    DateBlock end = DateBlockOf(ED_GQI_Dtp->date(), ET_GQI_Dtp->time());
    RoomBlock rooms{};
    rooms[0] = static_cast<std::int16_t>(se_Room1->value() & 0xFFFF);
    IdentityBlock cardId{};
    IdentityBlock reserved{};
    ListBlock areaList1{}, areaList2{}, auxList{};
    std::array<std::int16_t, 2> cardInfo{};
    const std::int16_t result =
        exports_.MakeGuestCard(cardId.data(), reserved.data(), 0, areaList1.data(), areaList2.data(),
                               rooms.data(), 1, cardInfo.data(), auxList.data(), start.data(), end.data());
    MakeCardMsgBox(result);
}

void TAPI_Demo::ReadCard_BtClick() {
    IdentityBlock cardId{};
    IdentityBlock reserved{};
    WordBlock areaNo{}, copyFlag{}, cardKind{};
    ListBlock areaList1{}, areaList2{}, auxList{};
    RoomBlock rooms{};
    DateBlock start{}, end{};
    const std::int16_t result =
        exports_.ReadCard(cardId.data(), reserved.data(), areaNo.data(), areaList1.data(), areaList2.data(),
                          rooms.data(), copyFlag.data(), cardKind.data(), auxList.data(), start.data(), end.data());
    if (result == VT_OK) {
        present_({DemoMessage::Kind::Plain, QCoreApplication::applicationName(),
                  QStringLiteral("Card serial number:") + CardSerialText(cardId.data())});
    } else {
        MakeCardMsgBox(result);
    }
}

void TAPI_Demo::ClearCard_BtClick() {
    IdentityBlock cardId{};
    MakeCardMsgBox(exports_.ClearCardData(cardId.data()));
}

void TAPI_Demo::EncodeExit_BtClick() {
    exports_.EncodeExit();  // what it answers changes nothing: the window's session is over
    setSessionOpen(false);
}

void TAPI_Demo::MakeCardMsgBox(std::int16_t code) {
    const std::filesystem::path encodeMsgIni(QFile::encodeName(ProgramFile(QStringLiteral("Db/EncodeMsg.ini"))).toStdString());
    const std::string text = vt::ResultText(encodeMsgIni, code);
    present_({DemoMessage::Kind::Information, QStringLiteral("Information") + QString::number(code),
              QString::fromStdString(text)});
}
