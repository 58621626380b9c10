// The captions as the window system shows them. Qt adds the application's
// display name to every window title it hands to the X server ("测试 — …"), so
// what a window says of itself (windowTitle) is not what the user sees: this
// test runs on a real X server (CTest starts Xvfb through xvfb-run) and reads
// each window's _NET_WM_NAME with xprop, for every window and box of Portello
// and Demora, set up as the programs set themselves up.
//
// VANTREL_CAPTION_SHOT=FILE.png also saves a picture of the first message box as
// a user sees it: the test runs a window manager on the display (openbox, from
// scripts/install-deps.sh; or the one already managing it), so the box is framed
// and its caption drawn in the title bar, and the screen around the frame is
// saved as a PNG. Without the variable no window manager runs.
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "forms/AboutFormUnit.h"
#include "adapters/BaseMemberUnit.h"
#include "forms/ChangePasswordFormUnit.h"
#include "forms/CheckPasswordFormUnit.h"
#include "forms/DialogStyleUnit.h"
#include "Demo.h"
#include "forms/DoorlockTestFormUnit.h"
#include "app/InterfaceModeUnit.h"
#include "forms/MainFormUnit.h"
#include "forms/MemberTestFormUnit.h"
#include "forms/MessageBoxUnit.h"
#include "forms/OptionFormUnit.h"
#include "app/PortelloCoreUnit.h"

namespace {

// The caption the window manager reads: _NET_WM_NAME of the window, or "" when it
// has none yet.
QString ShownCaption(const QWidget& window) {
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // UTF-8 out, not escapes
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral(XPROP_PROGRAM),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("-notype"),
                 QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000)) return {};
    // _NET_WM_NAME = "caption"
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype open = out.indexOf(QLatin1Char('"'));
    if (open < 0 || !out.endsWith(QLatin1Char('"'))) return {};
    return out.mid(open + 1, out.size() - open - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
}

// The caption of a window once the X server has it (Qt sets it as the window is
// mapped, so it may take a moment).
QString CaptionOnceShown(QWidget& window) {
    QString caption;
    for (int i = 0; i < 100 && (caption = ShownCaption(window)).isEmpty(); ++i) QTest::qWait(50);
    return caption;
}

// Shows a non-modal window and answers its caption.
QString CaptionOf(QWidget& window) {
    window.show();
    QString caption = CaptionOnceShown(window);
    window.hide();  // not close(): closing the main window asks for the password
    return caption;
}

// Saves the screen around the window's frame as the window manager drew it: the
// title bar with the caption, the box below it. The X server's picture of the
// root window holds the frames (Xvfb composites nothing), so Qt grabs it itself.
void SaveFramedShot(QWidget& window, const QString& file) {
    // Framed once the manager has told Qt the frame's extents; then a moment to paint.
    for (int i = 0; i < 100 && window.frameGeometry() == window.geometry(); ++i) QTest::qWait(50);
    if (window.frameGeometry() == window.geometry())
        ADD_FAILURE() << "no window manager framed the box; the picture shows it bare";
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = window.frameGeometry().adjusted(-16, -16, 16, 16).intersected(screen->geometry());
    if (!screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file, "PNG"))
        ADD_FAILURE() << "cannot save the caption picture to " << file.toStdString();
}

// Runs show (which opens a modal box and returns when it is closed) and answers
// the caption of the box.
QString CaptionOfModal(const std::function<void()>& show) {
    QString caption = QStringLiteral("(no box)");
    QTimer::singleShot(0, [&caption] {
        QWidget* box = QApplication::activeModalWidget();
        for (int i = 0; i < 100 && !box; ++i) {
            QTest::qWait(50);
            box = QApplication::activeModalWidget();
        }
        if (!box) return;
        caption = CaptionOnceShown(*box);
        if (const char* shot = std::getenv("VANTREL_CAPTION_SHOT"); shot && *shot) {
            SaveFramedShot(*box, QString::fromLocal8Bit(shot));
            ::unsetenv("VANTREL_CAPTION_SHOT");  // one box is enough
        }
        box->close();
    });
    show();
    return caption;
}

class PortelloCaptions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid() && devices_.isValid());
        ::setenv("VANTREL_DEVICE_DIR", devices_.path().toLocal8Bit().constData(), 1);
        portello::InterfaceMode = portello::DoorlockInterface;
        std::ofstream(folder_.filePath(QStringLiteral("Option.ini")).toStdString())
            << "[SysOption]\r\nDoorlockPortNo=0\r\n";  // any free port
        core_ = std::make_unique<portello::TPortelloCore>(folder_.path().toStdString());
        // The window as the program creates it: FormCreate sets the application title.
        form_ = std::make_unique<portello::TMainForm>(*core_, &core_->Doorlock);
    }
    void TearDown() override {
        form_.reset();
        core_.reset();
    }
    QTemporaryDir folder_, devices_;
    std::unique_ptr<portello::TPortelloCore> core_;
    std::unique_ptr<portello::TMainForm> form_;
};

TEST_F(PortelloCaptions, EveryWindowAndBoxShowsExactlyItsCaption) {
    using namespace portello;
    EXPECT_EQ(CaptionOf(*form_), QStringLiteral("BrivantOrvex门锁接口"));
    TCheckPasswordForm check(form_.get(), core_->SysOption);
    EXPECT_EQ(CaptionOf(check), QStringLiteral("请输入管理员密码"));
    TChangePasswordForm change(form_.get(), core_->SysOption);
    EXPECT_EQ(CaptionOf(change), QStringLiteral("更改管理员密码"));
    TOptionForm option(core_->Option);
    EXPECT_EQ(CaptionOf(option), QStringLiteral("TessaroV4门锁接口配置"));
    TDoorlockTestForm doorlockTest(form_.get(), core_->Doorlock, core_->Store, core_->SysOption);
    EXPECT_EQ(CaptionOf(doorlockTest), QStringLiteral("测试"));
    TBaseMember member;
    TMemberTestForm memberTest(form_.get(), member);
    EXPECT_EQ(CaptionOf(memberTest), QStringLiteral("测试"));
    TAboutForm about(form_.get());
    EXPECT_EQ(CaptionOf(about), QStringLiteral("关于 BrivantOrvex门锁接口"));
    // The boxes, through the program's own presenter.
    EXPECT_EQ(CaptionOfModal([&] {
                  ShowMessageBox(&check, TMessageIcon::Error, QStringLiteral("提示"), QStringLiteral("密码错误 ！"));
              }),
              QStringLiteral("提示"));
    EXPECT_EQ(CaptionOfModal([&] {
                  ShowMessageBox(form_.get(), TMessageIcon::Error, ErrorCaption(), QStringLiteral("error"));
              }),
              QStringLiteral("BrivantOrvex门锁接口"));
}

TEST(DemoraCaptions, TheWindowAndItsBoxesShowExactlyTheirCaptions) {
    SetDemoraTitle();  // as Demora's main does
    QTemporaryDir folder;
    TAPI_Demo window(folder.path() + QLatin1Char('/'), VantrelExports{}, &ShowDemoMessageBox);
    EXPECT_EQ(CaptionOf(window), QStringLiteral("Hotel lock system SDK V4.0"));
    EXPECT_EQ(CaptionOfModal([] {
                  ShowDemoMessageBox({DemoMessage::Kind::Information, QStringLiteral("Information-8"), QString()});
              }),
              QStringLiteral("Information-8"));
    EXPECT_EQ(CaptionOfModal([] {
                  ShowDemoMessageBox({DemoMessage::Kind::Plain, QCoreApplication::applicationName(),
                                      QStringLiteral("Card serial number:78563412")});
              }),
              QStringLiteral("Demora"));
}

// The window manager of a caption picture: openbox on the test's display, ended
// with the test. A display that a manager already manages keeps its own.
class CaptionShotWindowManager {
public:
    // False, with the reason, when no manager can be had.
    bool Start(std::string& error) {
        if (Managed()) return true;
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            error = "VANTREL_CAPTION_SHOT needs the window manager openbox (scripts/install-deps.sh installs it)";
            return false;
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);  // kept to explain a failed start
        process_.start(openbox, {QStringLiteral("--sm-disable")});
        if (!process_.waitForStarted(10000)) {
            error = "cannot start " + openbox.toStdString() + ": " + process_.errorString().toStdString();
            return false;
        }
        for (int i = 0; i < 200 && !Managed(); ++i) {
            if (process_.waitForFinished(50)) break;  // it gave up (another manager, no display)
        }
        if (!Managed()) {
            error = "openbox did not take the display: " + process_.readAll().toStdString();
            return false;
        }
        return true;
    }
    ~CaptionShotWindowManager() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    // Whether a window manager announces itself on the display (its check window on the root).
    static bool Managed() {
        QProcess xprop;
        xprop.start(QStringLiteral(XPROP_PROGRAM), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return xprop.waitForFinished(10000) && xprop.readAllStandardOutput().contains("window id");
    }

    QProcess process_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !std::filesystem::exists(XPROP_PROGRAM)) {
        std::fprintf(stderr, "window_captions: needs an X server (DISPLAY) and xprop\n");
        return 77;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    CaptionShotWindowManager windowManager;
    if (const char* shot = std::getenv("VANTREL_CAPTION_SHOT"); shot && *shot) {
        std::string error;
        if (!windowManager.Start(error)) {
            std::fprintf(stderr, "window_captions: %s\n", error.c_str());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
