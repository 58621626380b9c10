// vtsim's commands. Each area of the simulated workstation (bridges, Mifare
// encoder, contact reader, collector, ...) adds its command to vtsim's command
// line from a file of its own:
//
//     void addBridge(CLI::App& vtsim);   // adds "bridge" and its sub-commands
//     static vt::tool::Registrar reg{"bridge", &addBridge};
//
// Each sub-command gets its action with vt::cli::SetAction (or vt::tool::Action);
// the action's answer is the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace vt::tool {

using AddFn = void (*)(CLI::App& vtsim);

struct Command {
    std::string name;
    AddFn add;
};

std::vector<Command>& Commands();

struct Registrar {
    Registrar(std::string name, AddFn add) { Commands().push_back({std::move(name), add}); }
};

}  // namespace vt::tool
