// Every dialog rendered offscreen: its Chinese texts must come out in a CJK face
// (no empty boxes). With PORTELLO_SCREENSHOTS naming a folder, the pictures are
// saved there as PNG files for a person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include "forms/AboutFormUnit.h"
#include "forms/ChangePasswordFormUnit.h"
#include "forms/CheckPasswordFormUnit.h"
#include "forms/DialogStyleUnit.h"
#include "store/DoorlockRecordManagerUnit.h"
#include "forms/DoorlockTestFormUnit.h"
#include "InterfaceAdapterFakes.h"
#include "app/InterfaceModeUnit.h"
#include "settings/LogFileUnit.h"
#include "forms/MemberTestFormUnit.h"
#include "forms/OptionFormUnit.h"
#include "settings/OptionUnit.h"
#include "ServerTestSupport.h"
#include "settings/SysOptionUnit.h"
#include "gui/font_substitutes.h"

namespace portello::test {
namespace {

// Every character of the widget's labels, buttons, edits and caption that the
// given font cannot draw.
QString Undrawable(QWidget& widget) {
    QString texts = widget.windowTitle();
    for (QLabel* label : widget.findChildren<QLabel*>()) texts += label->text();
    for (QAbstractButton* button : widget.findChildren<QAbstractButton*>()) texts += button->text();
    for (QLineEdit* edit : widget.findChildren<QLineEdit*>()) texts += edit->text();
    for (QComboBox* box : widget.findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i) texts += box->itemText(i);
    QString missing;
    const QFontMetrics metrics(widget.font());
    for (char32_t c : texts.toUcs4())
        if (c > 0x7F && !metrics.inFontUcs4(c)) missing += QString::fromUcs4(&c, 1);
    return missing;
}

TEST(DialogScreenshots, ChineseTextsRenderInACjkFace) {
    vt::gui::InstallFontSubstitutes();
    // "宋体" is a Song (Ming) face of the installed CJK fonts.
    const QString song = QFontInfo(SongFont()).family();
    EXPECT_TRUE(song.startsWith(QStringLiteral("AR PL UMing")) || song.startsWith(QStringLiteral("Noto Serif CJK")))
        << song.toStdString();

    TempFolder folder;
    PrepareProgramFolder(folder.Path());
    TSysOption sysOption(folder / "Option.ini");
    TOption option(folder / "Option.ini");
    option.ConfigFilePath = "/opt/locks/Zarimo.ini";
    TLogFile log(folder / "20080315.LOG");
    TDoorlockRecordManager store(log);
    FakeDoorlock doorlock;
    FakeMember member;
    InterfaceMode = DoorlockInterface;

    std::vector<std::pair<const char*, std::unique_ptr<QWidget>>> dialogs;
    dialogs.emplace_back("CheckPasswordForm", std::make_unique<TCheckPasswordForm>(nullptr, sysOption));
    dialogs.emplace_back("ChangePasswordForm", std::make_unique<TChangePasswordForm>(nullptr, sysOption));
    dialogs.emplace_back("OptionForm", std::make_unique<TOptionForm>(option));
    dialogs.emplace_back("DoorlockTestForm", std::make_unique<TDoorlockTestForm>(nullptr, doorlock, store, sysOption));
    dialogs.emplace_back("MemberTestForm", std::make_unique<TMemberTestForm>(nullptr, member));
    dialogs.emplace_back("AboutForm", std::make_unique<TAboutForm>(nullptr));

    const QString saveTo = qEnvironmentVariable("PORTELLO_SCREENSHOTS");
    for (auto& [name, dialog] : dialogs) {
        dialog->show();
        EXPECT_EQ(Undrawable(*dialog), QString()) << name;
        const QImage picture = dialog->grab().toImage();
        EXPECT_EQ(picture.size(), dialog->size()) << name;
        if (!saveTo.isEmpty()) {
            EXPECT_TRUE(picture.save(saveTo + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"))) << name;
        }
        dialog->close();
    }
}

}  // namespace
}  // namespace portello::test
