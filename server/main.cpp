// Portello: the interface server between the hotel's PMS and the card encoder.
//
// Start-up creates the option settings, the log, the system settings, the record
// store and the lock adapter (whose OpenPort opens the encoder session), then the
// main window, which starts the listener. When the window closes — or SIGTERM or
// SIGINT arrives — the listener stops, ClosePort ends the encoder session and the
// objects go away in the reverse order.
//
// Without a window (the offscreen platform, as a service) the start, the
// listening port and the end are written on standard error, and a program folder
// that cannot be used or a port that cannot be opened ends the program with
// status 1, so that the service manager starts it again.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>

#include "forms/MainFormUnit.h"
#include "forms/MessageBoxUnit.h"
#include "app/InterfaceModeUnit.h"
#include "app/PortelloCoreUnit.h"
#include "app/ServiceUnit.h"
#include "app/TerminationSignalsUnit.h"
#include "app/TokenCommandUnit.h"
#include "backend/backend_setting.h"
#include "cli/project_version.h"
#include "gui/font_substitutes.h"

namespace {

// Without a screen nobody can answer a box: its text goes to the standard error
// instead, and the program goes on.
void PrintMessageBox(QWidget*, portello::TMessageIcon, const QString& caption, const QString& text) {
    std::fprintf(stderr, "portello: %s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
}

// Ends every open dialog and box; used when a signal arrives before the window exists.
void CloseModalWidgets() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::string_view(argv[1]) == "token") return portello::RunTokenCommand(argc, argv);
    portello::RaiseOpenFileLimit();  // one descriptor per open PMS connection
    // A log or database that reaches the file-size limit then fails its write like
    // a full disk (handled: the line is taken back, the row's error logged) instead
    // of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed terminal or a service manager's reload request ends nothing: the
    // settings are read at start only, so there is nothing to reread either.
    std::signal(SIGHUP, SIG_IGN);
    portello::ChooseOffscreenWithoutDisplay();
    // The application object comes first: Qt needs it before any window or box,
    // and a signal caught during start-up is delivered through its event loop.
    QApplication app(argc, argv);
    vt::gui::InstallFontSubstitutes();
    const bool service = portello::RunsWithoutWindow();
    if (service) portello::SetMessagePresenter(&PrintMessageBox);
    portello::TTerminationSignals terminationSignals;

    const std::filesystem::path folder = portello::ProgramFolder();
    if (service) {
        if (std::string problem = portello::ProgramFolderProblem(folder); !problem.empty()) {
            portello::Report("program folder " + folder.string() + " cannot be used: " + problem);
            return 1;
        }
        portello::Report(std::string("version ") + VANTREL_VERSION + ", starting without a window in " +
                         folder.string());
    }
    // Which devices the card operations reach, so nobody takes a simulated card for a written one.
    portello::Report(vt::dev::DescribeBackend(vt::dev::ReadBackendChoice()));
    portello::TPortelloCore core(folder);
    if (std::string http = core.StartHttpApi(); !http.empty()) portello::Report(http);
    if (service)
        portello::Report((core.EncoderSessionOpen ? "encoder session open, settings "
                                                  : "no encoder session (the day's log says why), settings ") +
                         core.Option.ConfigFilePath);
    portello::TMainForm* window = nullptr;
    int status = 0;
    QObject::connect(&terminationSignals, &portello::TTerminationSignals::received, [&window, service](int number) {
        portello::NotifyStopping();
        if (service) portello::Report(std::string("stopping on signal ") + strsignal(number));
        if (window)
            window->CloseForShutdown();
        else
            CloseModalWidgets();
    });
    portello::ShowMainWindow(core, &core.Doorlock, [&](portello::TMainForm& form) {
        window = &form;
        const int port = portello::ListenerPortNo(portello::InterfaceMode, core.SysOption);
        if (core.TCPServer.Active()) {
            if (service) portello::Report("listening on port " + std::to_string(port));
            portello::NotifyReady("listening on port " + std::to_string(port));
        } else if (service) {
            // The error itself is on standard error already (the message box).
            portello::Report("no listener on port " + std::to_string(port) + ", ending");
            status = 1;
            form.CloseForShutdown();
        }
        if (terminationSignals.Received()) form.CloseForShutdown();
    });
    window = nullptr;
    if (service) portello::Report(status == 0 ? "stopped" : "stopped after a failure");
    return status;
}
