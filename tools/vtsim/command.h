// vtsim's sub-commands. Each area of the simulated workstation (bridges, Mifare
// encoder, contact reader, collector, ...) registers its commands from a file of
// its own:
//
//     static vt::tool::Registrar reg{"bridge", "attach, detach and list USB bridges", &runBridge};
//
// run receives the arguments after the command name and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace vt::tool {

using Args = std::vector<std::string>;
using RunFn = int (*)(const Args& args);

struct Command {
    std::string name;
    std::string summary;
    RunFn run;
};

std::vector<Command>& Commands();

struct Registrar {
    Registrar(std::string name, std::string summary, RunFn run) {
        Commands().push_back({std::move(name), std::move(summary), run});
    }
};

}  // namespace vt::tool
