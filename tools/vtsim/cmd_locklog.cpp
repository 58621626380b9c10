// vtsim locklog: writes a lock's open-door log, given in a small text form, onto
// a data card or into the hand-held collector of the simulated workstation.
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "contact/contact_reader_station.h"
#include "lockdev/lock_device_station.h"
#include "locklog/collector_station.h"
#include "locklog/data_card_station.h"
#include "locklog/lock_log_image.h"
#include "mifare/mifare_encoder_state.h"
#include "serial/port_numbers.h"
#include "command.h"

namespace {

constexpr const char* kUsage =
    "usage: vtsim locklog write <file> --onto <where> [--port <port>]\n"
    "       vtsim locklog example\n"
    "\n"
    "  write    reads the log from <file> (- for standard input) and writes it onto\n"
    "    --onto collector   the hand-held collector (vtsim collector attach)\n"
    "           24c64       a 24C64 data card put into the contact reader (the reader\n"
    "                       delivers bytes 0..2048: the 200th slot is cut short)\n"
    "           at88rf256   an AT88RF256 data card on the TEMIC encoder\n"
    "           mifare      a Mifare data card on the Mifare encoder\n"
    "    --port  also attaches that card's reader or encoder on <port> (1 = COM1)\n"
    "  example  prints an example log to start from\n"
    "\n"
    "The text form, one slot per line from offset 256 (the slots not given are erased):\n"
    "  header HH HH HH                          header byte and header pair (hex)\n"
    "  <kind> <yyyy-mm-dd> <hh:mm> <HHHHHHHH>   an opening: kind, date, time, four lock bytes\n"
    "  empty | zero | raw <nine bytes in hex>   an erased slot, a zero slot, any nine bytes\n"
    "Fields may hold what a lock never writes (kind 11, month 13, minute 60), to make\n"
    "damaged slots.\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

std::optional<int> parsePort(const std::string& text) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size()) return n >= 1 && n <= 255 ? std::optional(n) : std::nullopt;
    return vt::dev::PortOfDeviceNode(text);
}

std::string portText(std::optional<int> port) {
    if (!port) return "not attached";
    auto node = vt::dev::DeviceNodeOfPort(*port);
    return "port " + std::to_string(*port) + (node ? " (" + *node + ")" : "");
}

std::optional<std::string> readText(const std::string& file) {
    std::ostringstream text;
    if (file == "-") {
        text << std::cin.rdbuf();
        return text.str();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    text << in.rdbuf();
    return text.str();
}

int write(const vt::tool::Args& args) {
    std::string file, onto;
    std::optional<int> port;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "--onto" || args[i] == "--port") && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (args[i - 1] == "--onto") {
                onto = value;
            } else if (!(port = parsePort(value))) {
                std::cerr << "vtsim locklog: \"" << value << "\" is not a port\n";
                return 2;
            }
        } else if (file.empty()) {
            file = args[i];
        } else {
            return usage();
        }
    }
    if (file.empty() || onto.empty()) return usage();
    auto text = readText(file);
    if (!text) {
        std::cerr << "vtsim locklog: cannot read " << file << "\n";
        return 1;
    }
    vt::dev::LockLog log;
    try {
        log = vt::dev::ParseLockLog(*text);
    } catch (const vt::dev::LockLogSyntaxError& e) {
        std::cerr << "vtsim locklog: " << file << ", " << e.what() << "\n";
        return 1;
    }
    vt::dev::DeviceFolder folder;
    std::string where;
    if (onto == "collector") {
        if (port) return usage();  // the collector comes with its bridge: vtsim collector attach
        vt::dev::CollectorStation station(folder);
        station.loadLog(log.image);
        where = "into the collector, " + portText(station.port());
    } else if (onto == "24c64") {
        vt::dev::ContactReaderStation station(folder);
        if (port) station.attach(*port);
        vt::dev::Card24c64 card;
        std::copy(log.image.begin(), log.image.end(), card.memory.begin());
        station.insert(card);
        where = "onto a 24C64 card in the contact reader, " + portText(station.port());
    } else if (onto == "at88rf256") {
        vt::dev::TemicEncoderStation encoder(folder);
        if (port) encoder.attach(*port);
        vt::dev::DataCardStation(folder).put(vt::dev::DataCardSlot::At88rf256, log.image);
        where = "onto an AT88RF256 data card on the TEMIC encoder, " + portText(encoder.port());
    } else if (onto == "mifare") {
        if (port)
            vt::dev::UpdateMifareEncoder(folder, [&](vt::dev::MifareEncoderState& s) {
                s.port = *port;
                return true;
            });
        vt::dev::DataCardStation(folder).put(vt::dev::DataCardSlot::Mifare, log.image);
        where = "onto a Mifare data card on the Mifare encoder, " + portText(vt::dev::ReadMifareEncoder(folder).port);
    } else {
        std::cerr << "vtsim locklog: --onto wants collector, 24c64, at88rf256 or mifare\n";
        return 2;
    }
    std::cout << "wrote a log of " << log.slots << " slots " << where << "\n";
    return 0;
}

int runLockLog(const vt::tool::Args& args) {
    if (args.empty() || args[0] == "help") return usage();
    if (args[0] == "example" && args.size() == 1) {
        std::cout << vt::dev::ExampleLockLog();
        return 0;
    }
    if (args[0] == "write") return write(args);
    return usage();
}

vt::tool::Registrar reg{"locklog", "write a lock's open-door log onto a data card or into the collector",
                        &runLockLog};

}  // namespace
