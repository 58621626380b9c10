// vtsim temic: the TEMIC encoder of the simulated workstation and the T5557 card
// on it.
#include <iostream>
#include <span>

#include "cards/card_record.h"
#include "cards/protection.h"
#include "cards/site_constants.h"
#include "drivers/blank_cards.h"
#include "lockdev/lock_device_station.h"
#include "session/zarimo_settings.h"
#include "command.h"
#include "tool_support.h"
#include "workstation/hex_bytes.h"

namespace {

using vt::dev::T5557;
using vt::dev::TemicEncoderFaults;
using vt::dev::TemicEncoderStation;

constexpr const char* kUsage =
    "usage: vtsim temic status\n"
    "       vtsim temic attach <port> | detach\n"
    "       vtsim temic put blank|foreign ID [--pass PASS]\n"
    "       vtsim temic put factory\n"
    "       vtsim temic remove\n"
    "       vtsim temic dump\n"
    "       vtsim temic decode\n"
    "       vtsim temic fault silent | port-busy | write-fail-after N | weak-write BLOCK | clear\n"
    "\n"
    "  <port>     the serial port the encoder hangs on: a number (1 = COM1) or a device\n"
    "             node; behind a USB bridge, attach the bridge on the same port with\n"
    "             vtsim bridge (\"TEMIC Card Lock Device\")\n"
    "  ID         the card's T5557 identity, 4 hexadecimal digits (image bytes 25, 26)\n"
    "  PASS       the hotel's system password as Zarimo.ini writes it (default 7D2B94E6)\n"
    "  blank      in password mode with this site's password, holding the empty image\n"
    "             with the system password (writable by this hotel)\n"
    "  foreign    the same, with another hotel's system password (refused: -14)\n"
    "  factory    as delivered: all blocks zero, no password mode (reads -3)\n"
    "  dump       blocks 0-7, lock bits, whether this site's password opens the card\n"
    "  decode     blocks 1-7 as ReadCard would report them\n"
    "  faults     silent: the encoder does not answer; port-busy: its port cannot be\n"
    "             opened; write-fail-after N: N more block writes succeed, then every\n"
    "             write fails; weak-write BLOCK: the next write of BLOCK stores one bit wrong\n";

constexpr vt::tool::CommandVoice kVoice{"temic", kUsage};

int usage() { return kVoice.Usage(); }
int fail(const std::string& message, int status = 2) { return kVoice.Fail(message, status); }

int put(const TemicEncoderStation& station, const vt::tool::Args& args) {
    if (args.size() == 2 && args[1] == "factory") {
        station.put(T5557());
        std::cout << "factory T5557 card put on the encoder\n";
        return 0;
    }
    if (args.size() < 3 || (args[1] != "blank" && args[1] != "foreign")) return usage();
    if (args.size() != 3 && !(args.size() == 5 && args[3] == "--pass")) return usage();
    auto id = vt::dev::FromHex(args[2]);
    if (!id || id->size() != 2) return fail("\"" + args[2] + "\" is not an identity of 4 hexadecimal digits");
    auto password = vt::zarimo::PasswordFromPass(args.size() == 5 ? args[4] : "7D2B94E6");
    if (args[1] == "foreign") password[0] ^= 0x5A, password[3] ^= 0xA5;  // another hotel's password
    station.put(vt::PrepareT5557({(*id)[0], (*id)[1]}, password));
    std::cout << args[1] << " T5557 card " << args[2] << " put on the encoder\n";
    return 0;
}

// The scrambled image of blocks 1..7.
vt::ImageBytes blocksImage(const T5557& card) {
    vt::ImageBytes image{};
    for (int b = 1; b <= 7; ++b)
        for (std::size_t i = 0; i < 4; ++i) image[static_cast<std::size_t>(4 * (b - 1)) + i] = card.block(b)[i];
    return image;
}

int dump(const TemicEncoderStation& station) {
    auto card = station.card();
    if (!card) return fail("no card on the encoder", 1);
    for (int b = 0; b < T5557::kBlocks; ++b)
        std::cout << "block " << b << "  " << vt::dev::ToHex(card->block(b)) << (card->locked(b) ? "  locked" : "")
                  << (b == 0 ? "  configuration" : "") << "\n";
    std::cout << "password mode: "
              << (!card->passwordMode() ? "off"
                  : card->answers(vt::Site().t5557Password) ? "on, this site's password opens it"
                                                            : "on, another password")
              << "\n";
    return 0;
}

int decode(const TemicEncoderStation& station) {
    auto card = station.card();
    if (!card) return fail("no card on the encoder", 1);
    if (!card->answers(vt::Site().t5557Password)) {
        std::cout << "the card does not answer this site's password (the drivers answer -1)\n";
        return 1;
    }
    vt::ImageBytes image = blocksImage(*card);
    vt::UnscrambleImage(image.data(), image.size());
    if (!vt::VerifyT5557RecordCheck(image.data())) {
        std::cout << "no record of this system: the record check fails (ReadCard answers -3)\n";
        return 1;
    }
    vt::CardRecord record{};
    for (std::size_t i = 0; i < image.size(); ++i) record[i] = image[i];
    std::cout << "identity   " << vt::dev::ToHex(std::span(image).subspan(25, 2)) << "\n";
    vt::tool::PrintDecodedRecord(std::cout, record.data(), false);
    return 0;
}

int fault(const TemicEncoderStation& station, const vt::tool::Args& args) {
    if (args.size() < 2) return usage();
    TemicEncoderFaults f = station.faults();
    const std::string& name = args[1];
    if (name == "silent" && args.size() == 2) {
        f.silent = true;
    } else if (name == "port-busy" && args.size() == 2) {
        f.portBusy = true;
    } else if (name == "write-fail-after" && args.size() == 3 && vt::tool::ParseInt(args[2], 0, 1000000)) {
        f.writesBeforeFailure = vt::tool::ParseInt(args[2], 0, 1000000);
    } else if (name == "weak-write" && args.size() == 3 && vt::tool::ParseInt(args[2], 0, 7)) {
        f.weakWriteBlock = vt::tool::ParseInt(args[2], 0, 7);
    } else if (name == "clear" && args.size() == 2) {
        f = {};
    } else {
        return usage();
    }
    station.setFaults(f);
    std::cout << (name == "clear" ? "faults cleared" : "fault armed") << "\n";
    return 0;
}

int status(const TemicEncoderStation& station) {
    auto port = station.port();
    std::cout << "encoder  " << (port ? "on port " + vt::tool::PortText(*port) : std::string("not attached")) << "\n";
    std::cout << "card     " << (station.card() ? "T5557" : "none") << "\n";
    vt::dev::Beeps beeps = station.beeps();
    std::cout << "beeps    " << beeps.shortBeeps << " short, " << beeps.longBeeps << " long\n";
    TemicEncoderFaults f = station.faults();
    std::string text = std::string(f.silent ? " silent" : "") + (f.portBusy ? " port-busy" : "") +
                       (f.writesBeforeFailure ? " write-fail-after " + std::to_string(*f.writesBeforeFailure) : "") +
                       (f.weakWriteBlock ? " weak-write " + std::to_string(*f.weakWriteBlock) : "");
    std::cout << "faults  " << (text.empty() ? " none" : text) << "\n";
    return 0;
}

int runTemic(const vt::tool::Args& args) {
    if (args.empty() || args[0] == "help") return usage();
    TemicEncoderStation station;
    const std::string& cmd = args[0];
    if (cmd == "status" && args.size() == 1) return status(station);
    if (auto placed = vt::tool::RunPlacementCommand(station, args, kVoice, "TEMIC encoder",
                                                    "card taken off the encoder"))
        return *placed;
    if (cmd == "put") return put(station, args);
    if (cmd == "dump" && args.size() == 1) return dump(station);
    if (cmd == "decode" && args.size() == 1) return decode(station);
    if (cmd == "fault") return fault(station, args);
    return usage();
}

vt::tool::Registrar reg{"temic", "the TEMIC encoder and its T5557 card: put, remove, dump, decode, faults", &runTemic};

}  // namespace
