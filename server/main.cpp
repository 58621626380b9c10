// Portello: the interface server between the hotel's PMS and the card encoder.
//
// Start-up creates the option settings, the log, the system settings, the record
// store and the lock adapter (whose OpenPort opens the encoder session), then the
// main window, which starts the listener. When the window closes — or SIGTERM or
// SIGINT arrives — the listener stops, ClosePort ends the encoder session and the
// objects go away in the reverse order.
#include <csignal>
#include <cstdio>

#include <QApplication>

#include "MainFormUnit.h"
#include "MessageBoxUnit.h"
#include "PortelloCoreUnit.h"
#include "TerminationSignalsUnit.h"
#include "backend/backend_setting.h"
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
    portello::RaiseOpenFileLimit();  // one descriptor per open PMS connection
    // A log or database that reaches the file-size limit then fails its write like
    // a full disk (handled: the line is taken back, the row's error logged) instead
    // of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // The application object comes first: Qt needs it before any window or box,
    // and a signal caught during start-up is delivered through its event loop.
    QApplication app(argc, argv);
    vt::gui::InstallFontSubstitutes();
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) portello::SetMessagePresenter(&PrintMessageBox);
    portello::TTerminationSignals terminationSignals;

    std::fprintf(stderr, "portello: %s\n", vt::dev::DescribeBackend(vt::dev::ReadBackendChoice()).c_str());
    portello::TPortelloCore core(portello::ProgramFolder());
    portello::TMainForm* window = nullptr;
    QObject::connect(&terminationSignals, &portello::TTerminationSignals::received, [&window] {
        if (window)
            window->CloseForShutdown();
        else
            CloseModalWidgets();
    });
    portello::ShowMainWindow(core, &core.Doorlock, [&](portello::TMainForm& form) {
        window = &form;
        if (terminationSignals.Received()) form.CloseForShutdown();
    });
    window = nullptr;
    return 0;
}
