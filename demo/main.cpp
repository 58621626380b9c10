// Demora: the demonstration of the encoder library's guest-card functions.
#include <QApplication>

#include "Demo.h"
#include "gui/font_substitutes.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetDemoraTitle();
    vt::gui::InstallFontSubstitutes();
    TAPI_Demo window;
    window.show();
    return QApplication::exec();
}
