// vtsim: shows and changes the simulated workstation in the device folder.
#include <stdlib.h>

#include <algorithm>

#include "command.h"
#include "simulated/workstation/device_folder.h"

namespace vt::tool {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

}  // namespace vt::tool

int main(int argc, char** argv) {
    // What vtsim does to cards it does on the simulated workstation, whatever the
    // backend setting of the installation says.
    ::setenv("VANTREL_BACKEND", "simulated", 1);
    auto app = vt::cli::MakeApp("vtsim", "Shows and changes the simulated workstation: its readers, encoders, cards,\n"
                                         "USB bridges and the hand-held collector.");
    app->footer("The simulated workstation lives in " + vt::dev::DefaultDeviceFolderPath().string() +
                "\n(set VANTREL_DEVICE_DIR to use another folder).");
    app->require_subcommand(1);
    vt::cli::AddHelpWord(app.get());
    auto commands = vt::tool::Commands();  // registered in link order; listed by name
    std::sort(commands.begin(), commands.end(), [](auto& a, auto& b) { return a.name < b.name; });
    for (const auto& c : commands) c.add(*app);
    return vt::cli::Run(*app, argc, argv);
}
