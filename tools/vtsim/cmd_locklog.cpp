// vtsim locklog: writes a lock's open-door log, given in a small text form, onto
// a data card or into the hand-held collector of the simulated workstation.
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "simulated/contact/contact_reader_station.h"
#include "simulated/lockdev/lock_device_station.h"
#include "simulated/locklog/collector_station.h"
#include "simulated/locklog/data_card_station.h"
#include "simulated/locklog/lock_log_image.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "interfaces/port_numbers.h"
#include "tool_support.h"

namespace {

constexpr const char* kTextForm =
    "The text form, one slot per line from offset 256 (the slots not given are erased):\n"
    "  header HH HH HH                          header byte and header pair (hex)\n"
    "  <kind> <yyyy-mm-dd> <hh:mm> <HHHHHHHH>   an opening: kind, date, time, four lock bytes\n"
    "  empty | zero | raw <nine bytes in hex>   an erased slot, a zero slot, any nine bytes\n"
    "Fields may hold what a lock never writes (kind 11, month 13, minute 60), to make\n"
    "damaged slots.";

// The arguments of the commands, filled by the command line.
struct Arguments {
    std::string file, onto;
    std::optional<int> port;
} args;

std::string portText(std::optional<int> port) {
    return port ? "port " + vt::tool::PortText(*port) : "not attached";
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

int writeLog() {
    const std::string& file = args.file;
    const std::string& onto = args.onto;
    const std::optional<int>& port = args.port;
    if (onto == "collector" && port) {
        std::cerr << "vtsim locklog: --port does not go with --onto collector (vtsim collector attach puts it on a port)\n";
        return 2;
    }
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
    } else {  // mifare
        if (port)
            vt::dev::UpdateMifareEncoder(folder, [&](vt::dev::MifareEncoderState& s) {
                s.port = *port;
                return true;
            });
        vt::dev::DataCardStation(folder).put(vt::dev::DataCardSlot::Mifare, log.image);
        where = "onto a Mifare data card on the Mifare encoder, " + portText(vt::dev::ReadMifareEncoder(folder).port);
    }
    std::cout << "wrote a log of " << log.slots << " slots " << where << "\n";
    return 0;
}

void addLockLog(CLI::App& vtsim) {
    CLI::App* locklog =
        vt::tool::Group(vtsim, "locklog", "write a lock's open-door log onto a data card or into the collector");
    locklog->footer(kTextForm);
    CLI::App* write = vt::tool::Action(locklog, "write", "reads the log from FILE and writes it where --onto says",
                                       [] { return writeLog(); });
    write->footer(kTextForm);
    write->add_option("FILE", args.file, "the log in the text form (- for standard input)")->required();
    write->add_option("--onto", args.onto,
                      "collector: the hand-held collector (vtsim collector attach);\n"
                      "24c64: a 24C64 data card put into the contact reader (the reader\n"
                      "delivers bytes 0..2048: the 200th slot is cut short);\n"
                      "at88rf256: an AT88RF256 data card on the TEMIC encoder;\n"
                      "mifare: a Mifare data card on the Mifare encoder")
        ->required()
        ->check(CLI::IsMember({"collector", "24c64", "at88rf256", "mifare"}));
    write->add_option("--port", args.port, "also attaches that card's reader or encoder on PORT (1 = COM1)")
        ->transform(vt::tool::SerialPort());
    vt::tool::Action(locklog, "example", "prints an example log to start from", [] {
        std::cout << vt::dev::ExampleLockLog();
        return 0;
    });
}

vt::tool::Registrar reg{"locklog", &addLockLog};

}  // namespace
