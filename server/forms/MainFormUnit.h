// TMainForm: Portello's main window. It shows the listener's state in a memo,
// offers the option, test, password and about actions, starts the listener when
// it is created and stops it when it is destroyed. Closing it needs the
// administrator password, unless the process is being ended by a signal.
#pragma once

#include <functional>

#include <QMainWindow>

class QAction;
class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;

namespace portello {

class TBaseDoorlock;
class TPortelloCore;
class TTCPServer;

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // core: the process-wide objects; doorlock: the lock adapter (may be empty).
    TMainForm(TPortelloCore& core, TBaseDoorlock* doorlock, QWidget* parent = nullptr);
    ~TMainForm() override;

    QPlainTextEdit* InfoMemo;
    QToolBar* ToolBar;
    QStatusBar* StatusBar;
    // Which device backend the encoder library drives, so nobody takes a card of
    // the simulated workstation for a written one.
    QLabel* BackendLabel;
    QAction* ExitAction;
    QAction* OptionAction;
    QAction* ChangePasswordAction;
    QAction* AboutAction;
    QAction* TestAction;
    TTCPServer& TCPServer;

    // Closes the window without the password check: the process is being ended.
    void CloseForShutdown();

signals:
    // The window has agreed to close.
    void closed();

public slots:
    void ExitActionExecute();
    void OptionActionExecute();
    void ChangePasswordActionExecute();
    void AboutActionExecute();
    void TestActionExecute();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void FormCreate();
    void FormDestroy();
    bool FormCloseQuery();
    void StartListener();
    void StopListener();
    void addMemoLine(const QString& line);
    // The Test action in the police interface: the next waiting guest's text.
    void ShowNextPoliceGuest();

    TPortelloCore& core_;
    TBaseDoorlock* doorlock_;
    bool shuttingDown_ = false;
};

// Whether the main window is put on the screen. Without a screen (offscreen, as
// a service) it still runs the listener and its memo, but is never shown: nobody
// could see it, and painting it would load its fonts and a backing image for
// nothing.
enum class TWindowPlacement { OnScreen, Hidden };

// Sets the interface mode to the door-lock interface, creates the main window,
// runs it until it closes and destroys it. onCreated, when given, is called with
// the window once it is placed (the program hooks its signal handling there).
void RunMainWindow(TPortelloCore& core, TBaseDoorlock* doorlock, TWindowPlacement placement,
                   const std::function<void(TMainForm&)>& onCreated = {});

}  // namespace portello
