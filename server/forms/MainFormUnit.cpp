#include "forms/MainFormUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "forms/AboutFormUnit.h"
#include "adapters/BaseMemberUnit.h"
#include "adapters/BasePoliceUnit.h"
#include "forms/ChangePasswordFormUnit.h"
#include "forms/DialogStyleUnit.h"
#include "forms/CheckPasswordFormUnit.h"
#include "forms/DoorlockTestFormUnit.h"
#include "forms/MemberTestFormUnit.h"
#include "forms/OptionFormUnit.h"
#include "protocols/PoliceMessageHandlerUnit.h"
#include "app/InterfaceModeUnit.h"
#include "forms/MessageBoxUnit.h"
#include "app/PortelloCoreUnit.h"
#include "backend/backend_setting.h"

namespace portello {

namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

TMainForm::TMainForm(TPortelloCore& core, TBaseDoorlock* doorlock, QWidget* parent)
    : QMainWindow(parent), TCPServer(core.TCPServer), core_(core), doorlock_(doorlock) {
    setObjectName(QStringLiteral("MainForm"));
    resize(873, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));

    createActions();

    InfoMemo = new QPlainTextEdit(this);
    InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
    InfoMemo->setReadOnly(true);
    setCentralWidget(InfoMemo);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    BackendLabel = new QLabel(FromUtf8(vt::dev::DescribeBackend(vt::dev::ReadBackendChoice())), StatusBar);
    BackendLabel->setObjectName(QStringLiteral("BackendLabel"));
    StatusBar->addWidget(BackendLabel, 1);

    // The lock adapter's option operation shows the option dialog while the window exists.
    core_.Doorlock.OptionsDialog = [this] { ShowOptionForm(core_.Option); };

    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
    core_.Doorlock.OptionsDialog = nullptr;
}

void TMainForm::createActions() {
    auto action = [this](const char* name, const char* caption, QStyle::StandardPixmap icon,
                         void (TMainForm::*handler)()) {
        auto* a = new QAction(style()->standardIcon(icon), QString::fromUtf8(caption), this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    ExitAction = action("ExitAction", "退出(&X)", QStyle::SP_DialogCloseButton, &TMainForm::ExitActionExecute);
    OptionAction = action("OptionAction", "选项(&O)...", QStyle::SP_FileDialogDetailedView,
                          &TMainForm::OptionActionExecute);
    ChangePasswordAction = action("ChangePasswordAction", "更改管理员密码(&C)", QStyle::SP_DialogApplyButton,
                                  &TMainForm::ChangePasswordActionExecute);
    AboutAction = action("AboutAction", "关于(&A)...", QStyle::SP_MessageBoxInformation,
                         &TMainForm::AboutActionExecute);
    TestAction = action("TestAction", "测试(&T)", QStyle::SP_MediaPlay, &TMainForm::TestActionExecute);

    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->addAction(ExitAction);
    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->addAction(OptionAction);
    tools->addAction(TestAction);
    tools->addSeparator();
    tools->addAction(ChangePasswordAction);
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(AboutAction);

    ToolBar = addToolBar(QStringLiteral("ToolBar"));
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->addAction(OptionAction);
    ToolBar->addAction(ChangePasswordAction);
    ToolBar->addSeparator();
    ToolBar->addAction(AboutAction);
    ToolBar->addSeparator();
    ToolBar->addAction(ExitAction);
}

void TMainForm::FormCreate() {
    // The request dates and times are read in the fixed forms "yyyy-MM-dd" and
    // "hh:mm:ss" by the protocol layer itself, whatever the desktop's regional
    // settings say, so there are no process-wide conventions to pin here.
    const QString caption = FromUtf8(InterfaceCaption(InterfaceMode));
    SetApplicationTitle(caption);
    setWindowTitle(caption);
    StartListener();
}

void TMainForm::FormDestroy() { StopListener(); }

void TMainForm::StartListener() {
    const int32_t mode = InterfaceMode;
    addMemoLine(FromUtf8(ListenerStartedLine(mode)));
    if (!TCPServer.Start(ListenerPortNo(mode, core_.SysOption)))
        ShowMessageBox(this, TMessageIcon::Error, ApplicationTitle(),
                       FromUtf8(TCPServer.LastError()));
}

void TMainForm::StopListener() {
    core_.StopListener();  // the requests already read are answered first
    addMemoLine(FromUtf8(ListenerStoppedLine));
}

void TMainForm::addMemoLine(const QString& line) { InfoMemo->appendPlainText(line); }

bool TMainForm::FormCloseQuery() { return shuttingDown_ || CheckPassword(this, core_.SysOption); }

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

void TMainForm::CloseForShutdown() {
    shuttingDown_ = true;
    // Dialogs and boxes that are open run event loops of their own inside this
    // window's handlers: end them first, then close once those loops are left.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == this) break;
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;  // it refused; the close below still ends the run
    }
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::ExitActionExecute() { close(); }

void TMainForm::OptionActionExecute() {
    if (!CheckPassword(this, core_.SysOption)) return;
    switch (InterfaceMode) {
        case DoorlockInterface:
            if (doorlock_) doorlock_->ShowOptions();
            break;
        case PoliceInterface:
            if (core_.Context.Police) core_.Context.Police->ShowOptions();
            break;
        case MemberInterface:
            if (core_.Context.Member) core_.Context.Member->ShowOptions();
            break;
    }
}

void TMainForm::ChangePasswordActionExecute() {
    if (!CheckPassword(this, core_.SysOption)) return;
    ChangePassword(this, core_.SysOption);
}

void TMainForm::AboutActionExecute() { ShowAboutForm(this); }

void TMainForm::TestActionExecute() {
    switch (InterfaceMode) {
        case DoorlockInterface:
            if (doorlock_) {
                TDoorlockTestForm form(this, *doorlock_, core_.Store, core_.SysOption, core_.Context.Clock);
                form.exec();
            }
            break;
        case PoliceInterface:
            if (core_.Context.Police) ShowNextPoliceGuest();
            break;
        case MemberInterface:
            if (core_.Context.Member) {
                TMemberTestForm form(this, *core_.Context.Member);
                form.exec();
            }
            break;
    }
}

void TMainForm::ShowNextPoliceGuest() {
    QString text;
    try {
        std::lock_guard guard(RequestLock());
        const TPoliceGuest* guest = core_.Context.Police->GetGuest();
        text = guest ? QString::fromStdString(PoliceGuestText(*guest)) : QStringLiteral("没有等待登记的旅客。");
    } catch (const std::exception& error) {
        ShowMessageBox(this, TMessageIcon::Error, ApplicationTitle(),
                       QString::fromUtf8(error.what()));
        return;
    }
    ShowMessageBox(this, TMessageIcon::Plain, ApplicationTitle(), text);
}

void RunMainWindow(TPortelloCore& core, TBaseDoorlock* doorlock, TWindowPlacement placement,
                   const std::function<void(TMainForm&)>& onCreated) {
    InterfaceMode = DoorlockInterface;
    TMainForm form(core, doorlock);
    QEventLoop loop;
    QObject::connect(&form, &TMainForm::closed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (placement == TWindowPlacement::OnScreen) form.show();
    if (onCreated) onCreated(form);
    loop.exec();
}

}  // namespace portello
