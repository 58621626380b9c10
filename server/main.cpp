// Portello: the interface server between the hotel's PMS and the card encoder.
//
// What the program does is decided first, from its arguments, its environment
// and its settings (app/StartDecisionUnit.h): answer --help or --version, run
// the health check, refuse to start (a settings fault, an unusable program
// folder), or run. Running creates the option settings, the log, the system
// settings, the record store and the lock adapter (whose OpenPort opens the
// encoder session), then the main window, which starts the listener. When the
// window closes — or SIGTERM or SIGINT arrives — the listener stops, ClosePort
// ends the encoder session and the objects go away in the reverse order.
//
// Without a screen (the offscreen platform, as a service) the window is made
// but never shown, and the start, what it found, the listening port and the end
// are written to the journal (standard error) with their priorities; a settings
// fault ends the start with status 78 and a port that cannot be opened with
// status 1. While it runs, the server's figures go to the service manager's
// status line and to the status file that --check reads, and the listener keeps
// the manager's watchdog fed.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <QApplication>
#include <QTimer>

#include "forms/MainFormUnit.h"
#include "forms/MessageBoxUnit.h"
#include "app/HealthCheckUnit.h"
#include "app/InterfaceModeUnit.h"
#include "app/PortelloCoreUnit.h"
#include "app/ServiceStatusUnit.h"
#include "app/ServiceUnit.h"
#include "app/StartDecisionUnit.h"
#include "app/StartLinesUnit.h"
#include "app/TerminationSignalsUnit.h"
#include "app/TokenCommandUnit.h"
#include "app/WatchdogUnit.h"
#include "cli/project_version.h"
#include "gui/font_substitutes.h"
#include "journal/journal.h"

namespace {

// How often the figures are published (status file, service manager's status).
constexpr int kPublishMilliseconds = 5000;

// Without a screen nobody can answer a box: its text goes to the journal
// instead, and the program goes on.
void PrintMessageBox(QWidget*, portello::TMessageIcon icon, const QString& caption, const QString& text) {
    vt::journal::Write(icon == portello::TMessageIcon::Error ? vt::journal::Priority::Error
                                                             : vt::journal::Priority::Info,
                       (caption + QStringLiteral(": ") + text).toStdString());
}

// Ends every open dialog and box; used when a signal arrives before the window exists.
void CloseModalWidgets() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;
    }
}

// Tells of a refusal: each line to the journal, and with a window in one box.
int Refused(const portello::TStartDecision& decision, bool withWindow) {
    QString box;
    for (const std::string& line : decision.Errors) {
        vt::journal::Error(line);
        box += QString::fromStdString(line) + QStringLiteral("\n");
    }
    if (withWindow && QApplication::instance())
        portello::ShowMessageBox(nullptr, portello::TMessageIcon::Error, QStringLiteral("Portello"), box.trimmed());
    return decision.ExitStatus;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::string_view(argv[1]) == "token") return portello::RunTokenCommand(argc, argv);
    const portello::TEnvironment environment = portello::ProcessEnvironment();
    portello::ChooseOffscreenWithoutDisplay();  // before the decision reads the platform
    const bool withWindow = portello::WithWindow(environment);
    const portello::TStartDecision decision =
        portello::DecideStart(std::vector<std::string>(argv + 1, argv + argc), environment, withWindow);
    switch (decision.Action) {
        case portello::TStartAction::Help:
        case portello::TStartAction::Version: std::cout << decision.Output; return 0;
        case portello::TStartAction::Check: return portello::RunHealthCheck(decision.Folder, environment, std::cout);
        case portello::TStartAction::Refuse:
            if (decision.ExitStatus == portello::UsageStatus) return Refused(decision, false);
            break;
        case portello::TStartAction::Run: break;
    }

    portello::RaiseOpenFileLimit();  // one descriptor per open PMS connection
    // A log or database that reaches the file-size limit then fails its write like
    // a full disk (handled: the line is taken back, the row's error logged) instead
    // of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed terminal or a service manager's reload request ends nothing: the
    // settings are read at start only, so there is nothing to reread either.
    std::signal(SIGHUP, SIG_IGN);
    if (!withWindow) portello::RouteToolkitMessagesToJournal();  // before Qt says anything
    // The application object comes first: Qt needs it before any window or box,
    // and a signal caught during start-up is delivered through its event loop.
    QApplication app(argc, argv);
    vt::gui::InstallFontSubstitutes();
    const bool service = !withWindow;
    if (service) portello::SetMessagePresenter(&PrintMessageBox);
    if (decision.Action == portello::TStartAction::Refuse) return Refused(decision, withWindow);
    portello::TTerminationSignals terminationSignals;

    const std::filesystem::path folder = decision.Folder;
    if (service) vt::journal::Info(std::string("version ") + VANTREL_VERSION + ", starting without a window in " + folder.string());
    if (!decision.Faults.empty()) {
        // With a window: the faults in one box, then the window as always.
        QString text;
        for (const portello::TSettingsFault& fault : decision.Faults) text += QString::fromStdString(fault.what()) + QStringLiteral("\n");
        portello::ShowMessageBox(nullptr, portello::TMessageIcon::Error, QStringLiteral("Portello"), text.trimmed());
    }
    std::unique_ptr<portello::TPortelloCore> core;
    try {
        core = std::make_unique<portello::TPortelloCore>(folder);
    } catch (const portello::TSettingsFault& fault) {
        return Refused(portello::RefusalFor(fault), withWindow);
    }
    if (service) {
        if (auto fault = portello::EncoderSessionFault(*core)) return Refused(portello::RefusalFor(*fault), false);
        for (const portello::TStartLine& line : portello::StartLines(*core, environment))
            vt::journal::Write(line.Priority, line.Text);
        core->Doorlock.CardFailureReport = [](const std::string& line) { vt::journal::Warning(line); };
        core->ListenerReport = [](const std::string& line) { vt::journal::Warning(line); };
    }
    if (std::string http = core->StartHttpApi(); !http.empty() && service)
        vt::journal::Write(http.starts_with("no ") ? vt::journal::Priority::Warning : vt::journal::Priority::Info, http);

    portello::TServiceStatus status;
    portello::AddCoreFigures(status, *core);
    const std::filesystem::path statusFile = folder / portello::TServiceStatus::StatusFileName;
    portello::TWatchdog watchdog;
    if (watchdog.Active()) core->TCPServer.SetTurnHook([&watchdog] { watchdog.Alive(); }, watchdog.TurnInterval());
    std::string listening;  // "listening on port N" once the listener runs
    QTimer publisher;
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        status.Publish(statusFile);
        if (!listening.empty()) portello::NotifyStatus(listening + "; " + status.Line());
    });

    portello::TMainForm* window = nullptr;
    int exitStatus = 0;
    QObject::connect(&terminationSignals, &portello::TTerminationSignals::received, [&window, service](int number) {
        portello::NotifyStopping();
        if (service) vt::journal::Info(std::string("stopping on signal ") + strsignal(number));
        if (window)
            window->CloseForShutdown();
        else
            CloseModalWidgets();
    });
    const auto placement = service ? portello::TWindowPlacement::Hidden : portello::TWindowPlacement::OnScreen;
    portello::RunMainWindow(*core, &core->Doorlock, placement, [&](portello::TMainForm& form) {
        window = &form;
        const int port = portello::ListenerPortNo(portello::InterfaceMode, core->SysOption);
        if (core->TCPServer.Active()) {
            listening = "listening on port " + std::to_string(port);
            if (service) vt::journal::Info(listening);
            status.Publish(statusFile);
            publisher.start(kPublishMilliseconds);
            portello::NotifyReady(listening + "; " + status.Line());
        } else if (service) {
            // The error itself is in the journal already (the message box).
            vt::journal::Error("no listener on port " + std::to_string(port) + ", ending");
            exitStatus = 1;
            form.CloseForShutdown();
        }
        if (terminationSignals.Received()) form.CloseForShutdown();
    });
    window = nullptr;
    publisher.stop();
    std::error_code ignored;
    std::filesystem::remove(statusFile, ignored);
    core.reset();
    if (service) {
        if (exitStatus == 0)
            vt::journal::Info("stopped");
        else
            vt::journal::Error("stopped after a failure");
    }
    return exitStatus;
}
