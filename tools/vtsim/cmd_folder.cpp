// vtsim folder: where the simulated workstation lives, and a reset.
#include <iostream>

#include "command.h"
#include "workstation/device_folder.h"

namespace {

int runFolder(const vt::tool::Args& args) {
    vt::dev::DeviceFolder folder;
    if (args.empty() || args[0] == "path") {
        std::cout << folder.path().string() << "\n";
        return 0;
    }
    if (args[0] == "reset") {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().extension() == ".json") folder.remove(entry.path().stem().string());
        std::cout << "simulated workstation emptied\n";
        return 0;
    }
    std::cerr << "usage: vtsim folder [path|reset]\n";
    return 2;
}

vt::tool::Registrar reg{"folder", "show the device folder's path, or reset the workstation", &runFolder};

}  // namespace
