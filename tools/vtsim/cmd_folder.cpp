// vtsim folder: where the simulated workstation lives, and a reset.
#include <iostream>

#include "tool_support.h"
#include "simulated/workstation/device_folder.h"

namespace {

int path() {
    std::cout << vt::dev::DeviceFolder().path().string() << "\n";
    return 0;
}

void addFolder(CLI::App& vtsim) {
    CLI::App* folder = vtsim.add_subcommand("folder", "show the device folder's path, or reset the workstation");
    folder->require_subcommand(0, 1);
    vt::cli::SetAction(folder, path);
    vt::tool::Action(folder, "path", "print the device folder's path (also without a command)", path);
    vt::tool::Action(folder, "reset", "take every device and card off the workstation", [] {
        vt::dev::DeviceFolder folder;
        for (const std::string& name : folder.names()) folder.remove(name);
        std::cout << "simulated workstation emptied\n";
        return 0;
    });
}

vt::tool::Registrar reg{"folder", &addFolder};

}  // namespace
