// vtsim: shows and changes the simulated workstation in the device folder.
#include <stdlib.h>

#include <algorithm>
#include <exception>
#include <iostream>

#include "command.h"
#include "workstation/device_folder.h"

namespace vt::tool {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

}  // namespace vt::tool

namespace {

int usage(std::ostream& out) {
    auto cmds = vt::tool::Commands();
    std::sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return a.name < b.name; });
    out << "usage: vtsim <command> [arguments]   (vtsim <command> help for details)\n\n"
        << "The simulated workstation lives in " << vt::dev::DefaultDeviceFolderPath().string()
        << "\n(set VANTREL_DEVICE_DIR to use another folder).\n\ncommands:\n";
    for (const auto& c : cmds) out << "  " << c.name << std::string(c.name.size() < 12 ? 12 - c.name.size() : 1, ' ') << c.summary << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // What vtsim does to cards it does on the simulated workstation, whatever the
    // backend setting of the installation says.
    ::setenv("VANTREL_BACKEND", "simulated", 1);
    if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") return usage(argc < 2 ? std::cerr : std::cout);
    std::string name = argv[1];
    vt::tool::Args args(argv + 2, argv + argc);
    for (const auto& c : vt::tool::Commands()) {
        if (c.name != name) continue;
        try {
            return c.run(args);
        } catch (const std::exception& e) {
            std::cerr << "vtsim " << name << ": " << e.what() << "\n";
            return 1;
        }
    }
    std::cerr << "vtsim: unknown command '" << name << "'\n";
    return usage(std::cerr);
}
