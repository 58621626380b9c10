// Small helpers shared by the vtsim commands of the contact reader, the TEMIC
// encoder, the 1-Wire adapter and the lock device EEPROM: argument parsing, the
// commands that put a device on a port, and printing a decoded card record.
#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "command.h"

namespace vt::tool {

// A decimal number within [lo, hi].
std::optional<int> ParseInt(const std::string& text, int lo, int hi);
// A serial port: a number 1..255 (1 = COM1) or a device node.
std::optional<int> ParsePort(const std::string& text);
// "3 (/dev/ttyS2)".
std::string PortText(int port);
// The complaint about an argument that names no port.
std::string NotAPortText(const std::string& text);

// A device command's own voice: its usage text, and its error messages prefixed
// with "vtsim NAME: ".
struct CommandVoice {
    std::string_view name;
    std::string_view usageText;

    int Usage() const {
        std::cerr << usageText;
        return 2;
    }
    int Fail(const std::string& message, int status = 2) const {
        std::cerr << "vtsim " << name << ": " << message << "\n";
        return status;
    }
};

// The commands every reader or encoder of the workstation shares: "attach PORT",
// "detach" and "remove" (the card). Answers the exit status, or nothing when args
// is none of them. Station needs attach(int), detach() and removeCard().
template <class Station>
std::optional<int> RunPlacementCommand(const Station& station, const Args& args, const CommandVoice& voice,
                                       std::string_view device, std::string_view cardRemoved) {
    const std::string& cmd = args[0];
    if (cmd == "attach" && args.size() == 2) {
        auto port = ParsePort(args[1]);
        if (!port) return voice.Fail(NotAPortText(args[1]));
        station.attach(*port);
        std::cout << device << " attached on port " << PortText(*port) << "\n";
        return 0;
    }
    if (cmd == "detach" && args.size() == 1) {
        station.detach();
        std::cout << device << " detached\n";
        return 0;
    }
    if (cmd == "remove" && args.size() == 1) {
        station.removeCard();
        std::cout << cardRemoved << "\n";
        return 0;
    }
    return std::nullopt;
}

// The record (verified, unscrambled) as ReadCard would report it; hasExtension
// tells whether the technology stores bytes 32..47.
void PrintDecodedRecord(std::ostream& out, const int16_t* record, bool hasExtension);

}  // namespace vt::tool
