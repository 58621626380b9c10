// Demora: the demonstration of the encoder library's guest-card functions.
// It takes no arguments beyond --help and --version, which answer before any
// window exists (as every program of the project does).
#include <QApplication>

#include "Demo.h"
#include "cli/command_line.h"
#include "gui/font_substitutes.h"

int main(int argc, char* argv[]) {
    auto cli = vt::cli::MakeApp(
        "demora",
        "Demora shows the guest-card functions of the encoder library in one window: open the encoder "
        "session, encode a guest card, verify it, revoke it, close the session. It reads Zarimo.ini and "
        "Db/EncodeMsg.ini beside the program, else in its data folder.\n\n"
        "Exit status: 0 when the window was closed (or --help, --version); 2 a usage error.");
    vt::cli::SetAction(cli.get(), [&] {
        QApplication app(argc, argv);
        SetDemoraTitle();
        vt::gui::InstallFontSubstitutes();
        TAPI_Demo window;
        window.show();
        return QApplication::exec();
    });
    return vt::cli::Run(*cli, argc, argv);
}
