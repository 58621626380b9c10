// Small helpers shared by the vtsim commands: the arguments they have in common
// (serial ports, hexadecimal bytes), building commands, the commands that put a
// device on a port, and printing a decoded card record.
#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "command.h"

namespace vt::tool {

// A serial port as people write it: a number 1..255 (1 = COM1) or a device node.
std::optional<int> ParsePort(const std::string& text);
// "3 (/dev/ttyS2)".
std::string PortText(int port);
// The argument check of a serial port: accepts what ParsePort accepts and hands
// the number on, so the argument can be bound to an int.
CLI::Validator SerialPort();
// The argument check of exactly `count` bytes in hexadecimal; `what` completes
// the complaint "\"0102\" is not ...".
CLI::Validator HexBytes(std::size_t count, std::string what);

// A command with sub-commands of its own ("vtsim mifare"); "help" prints its usage.
CLI::App* Group(CLI::App& vtsim, const std::string& name, const std::string& description);
// A sub-command that does something: run's answer is the exit status.
CLI::App* Action(CLI::App* parent, const std::string& name, const std::string& description,
                 std::function<int()> run);

// A device command's own voice for the errors its actions find: "vtsim NAME: ...".
struct CommandVoice {
    std::string_view name;

    int Fail(const std::string& message, int status = 2) const {
        std::cerr << "vtsim " << name << ": " << message << "\n";
        return status;
    }
};

// The commands every reader or encoder of the workstation shares: "attach PORT",
// "detach" and "remove" (the card). Station needs attach(int), detach() and
// removeCard(); it is made when a command runs, not before.
template <class Station>
void AddPlacementCommands(CLI::App* cmd, std::string device, std::string cardRemoved, const std::string& portHelp) {
    static int port = 0;
    Action(cmd, "attach", "put the " + device + " on a serial port", [device] {
        Station().attach(port);
        std::cout << device << " attached on port " << PortText(port) << "\n";
        return 0;
    })->add_option("PORT", port, portHelp)->required()->transform(SerialPort());
    Action(cmd, "detach", "take the " + device + " off its port", [device] {
        Station().detach();
        std::cout << device << " detached\n";
        return 0;
    });
    Action(cmd, "remove", "take the card away", [cardRemoved] {
        Station().removeCard();
        std::cout << cardRemoved << "\n";
        return 0;
    });
}

// The record (verified, unscrambled) as ReadCard would report it; hasExtension
// tells whether the technology stores bytes 32..47.
void PrintDecodedRecord(std::ostream& out, const int16_t* record, bool hasExtension);

}  // namespace vt::tool
