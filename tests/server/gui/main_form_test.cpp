// Portello's main window over a real core in a temporary program folder, driven
// offscreen: caption, menus, the listener line, a port already taken, and the
// password check that guards closing.
#include "forms/MainFormUnit.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include "forms/CheckPasswordFormUnit.h"
#include "app/InterfaceModeUnit.h"
#include "forms/MessageBoxUnit.h"
#include "app/PortelloCoreUnit.h"
#include "app/TerminationSignalsUnit.h"

namespace portello {
namespace {

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(devices_.isValid());
        ::setenv("VANTREL_DEVICE_DIR", devices_.path().toLocal8Bit().constData(), 1);
        SetMessagePresenter([this](QWidget*, TMessageIcon icon, const QString&, const QString& text) {
            boxes_.push_back({icon, text});
        });
        InterfaceMode = DoorlockInterface;
    }
    void TearDown() override {
        form_.reset();
        core_.reset();
        SetMessagePresenter({});
    }

    // Starts the core and the window with the listener on port (0: any free port).
    void start(int port) {
        std::ofstream(folder_.filePath(QStringLiteral("Option.ini")).toStdString())
            << "[SysOption]\r\nDoorlockPortNo=" << port << "\r\n";
        core_ = std::make_unique<TPortelloCore>(folder_.path().toStdString());
        form_ = std::make_unique<TMainForm>(*core_, &core_->Doorlock);
    }
    QStringList memoLines() const { return form_->InfoMemo->toPlainText().split(QLatin1Char('\n')); }

    // Answers the password dialog that the next close shows.
    void answerPasswordDialog(const QString& entry) {
        QTimer::singleShot(0, [entry] {
            auto* dialog = qobject_cast<TCheckPasswordForm*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->edtPswd->setText(entry);
            dialog->btnOK->click();
            if (dialog->isVisible()) dialog->btnCancel->click();
        });
    }

    struct Box {
        TMessageIcon icon;
        QString text;
    };
    QTemporaryDir folder_;
    QTemporaryDir devices_;
    std::vector<Box> boxes_;
    std::unique_ptr<TPortelloCore> core_;
    std::unique_ptr<TMainForm> form_;
};

QStringList Texts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* a : actions) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

TEST_F(MainFormTest, ShowsTheCaptionAndTheListenerLineAndListens) {
    start(0);
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("BrivantOrvex门锁接口"));
    EXPECT_EQ(memoLines(), QStringList{QStringLiteral("门锁接口监听服务器已经启动...")});
    EXPECT_TRUE(boxes_.empty());
    ASSERT_TRUE(form_->TCPServer.Active());

    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(form_->TCPServer.Port()));
    EXPECT_TRUE(client.waitForConnected(5000));
}

TEST_F(MainFormTest, OffersTheActionsInTheirMenusAndOnTheToolBar) {
    start(0);
    EXPECT_EQ(Texts(form_->menuBar()->actions()),
              (QStringList{QStringLiteral("文件(&F)"), QStringLiteral("工具(&T)"), QStringLiteral("帮助(&H)")}));
    const QList<QAction*> menus = form_->menuBar()->actions();
    EXPECT_EQ(Texts(menus[0]->menu()->actions()), QStringList{QStringLiteral("退出(&X)")});
    EXPECT_EQ(Texts(menus[1]->menu()->actions()),
              (QStringList{QStringLiteral("选项(&O)..."), QStringLiteral("测试(&T)"), QStringLiteral("-"),
                           QStringLiteral("更改管理员密码(&C)")}));
    EXPECT_EQ(Texts(menus[2]->menu()->actions()), QStringList{QStringLiteral("关于(&A)...")});
    EXPECT_EQ(form_->ToolBar->actions(),
              (QList<QAction*>{form_->OptionAction, form_->ChangePasswordAction, form_->ToolBar->actions()[2],
                               form_->AboutAction, form_->ToolBar->actions()[4], form_->ExitAction}));
    EXPECT_TRUE(form_->ToolBar->actions()[2]->isSeparator());
    EXPECT_TRUE(form_->ToolBar->actions()[4]->isSeparator());
}

TEST_F(MainFormTest, PortAlreadyTakenShowsTheErrorAndTheWindowWorksOn) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4));
    start(other.serverPort());
    EXPECT_FALSE(form_->TCPServer.Active());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].icon, TMessageIcon::Error);
    EXPECT_EQ(boxes_[0].text.toStdString(), form_->TCPServer.LastError());
    EXPECT_FALSE(boxes_[0].text.isEmpty());
    EXPECT_EQ(memoLines(), QStringList{QStringLiteral("门锁接口监听服务器已经启动...")});
}

TEST_F(MainFormTest, ClosingNeedsTheAdministratorPassword) {
    start(0);
    form_->show();
    QSignalSpy closed(form_.get(), &TMainForm::closed);

    answerPasswordDialog(QStringLiteral("QINTAW"));
    EXPECT_FALSE(form_->close());
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(form_->TCPServer.Active());
    EXPECT_EQ(closed.count(), 0);

    answerPasswordDialog(QStringLiteral(" qintaw "));
    EXPECT_TRUE(form_->close());
    EXPECT_EQ(closed.count(), 1);

    // Destroying the window stops the listener.
    form_.reset();
    EXPECT_FALSE(core_->TCPServer.Active());
}

TEST_F(MainFormTest, ShutdownClosesWithoutThePasswordAndEndsAnOpenDialog) {
    start(0);
    form_->show();
    QSignalSpy closed(form_.get(), &TMainForm::closed);
    // The user has started to close the window when the signal arrives.
    QTimer::singleShot(0, [this] {
        ASSERT_NE(qobject_cast<TCheckPasswordForm*>(QApplication::activeModalWidget()), nullptr);
        form_->CloseForShutdown();
    });
    EXPECT_FALSE(form_->close());
    EXPECT_TRUE(closed.wait(5000));
    EXPECT_FALSE(form_->isVisible());
}

TEST(TerminationSignalsTest, DeliversSigtermAndSigintThroughTheEventLoop) {
    TTerminationSignals terminationSignals;
    QSignalSpy received(&terminationSignals, &TTerminationSignals::received);
    ::raise(SIGTERM);
    ASSERT_TRUE(received.wait(5000));
    EXPECT_EQ(received.takeFirst().at(0).toInt(), SIGTERM);
    ::raise(SIGINT);
    ASSERT_TRUE(received.count() > 0 || received.wait(5000));
    EXPECT_EQ(received.takeFirst().at(0).toInt(), SIGINT);
    EXPECT_TRUE(terminationSignals.Received());
}

}  // namespace
}  // namespace portello
