// vtsim temic: the TEMIC encoder of the simulated workstation and the T5557 card
// on it.
#include <iostream>
#include <span>

#include "cards/card_record.h"
#include "cards/protection.h"
#include "cards/site_constants.h"
#include "blank_cards.h"
#include "simulated/lockdev/lock_device_station.h"
#include "session/zarimo_settings.h"
#include "tool_support.h"
#include "simulated/workstation/hex_bytes.h"

namespace {

using vt::dev::T5557;
using vt::dev::TemicEncoderFaults;
using vt::dev::TemicEncoderStation;

constexpr vt::tool::CommandVoice kVoice{"temic"};

int fail(const std::string& message, int status = 2) { return kVoice.Fail(message, status); }

// The arguments of the commands, filled by the command line.
struct Arguments {
    std::string identity;
    std::string pass = "7D2B94E6";
    int number = 0;
} args;

// A card in password mode holding the empty image: this hotel's ("blank") or
// another hotel's ("foreign").
int putPrepared(const std::string& what) {
    auto id = vt::dev::FromHex(args.identity);  // checked by the argument's validator
    auto password = vt::zarimo::PasswordFromPass(args.pass);
    if (what == "foreign") password[0] ^= 0x5A, password[3] ^= 0xA5;  // another hotel's password
    TemicEncoderStation().put(vt::PrepareT5557({(*id)[0], (*id)[1]}, password));
    std::cout << what << " T5557 card " << args.identity << " put on the encoder\n";
    return 0;
}

void addPut(CLI::App* temic) {
    CLI::App* put = temic->add_subcommand("put", "put a card on the encoder");
    put->require_subcommand(1);
    vt::cli::AddHelpWord(put);
    vt::tool::Action(put, "factory", "as delivered: all blocks zero, no password mode (reads -3)", [] {
        TemicEncoderStation().put(T5557());
        std::cout << "factory T5557 card put on the encoder\n";
        return 0;
    });
    const std::pair<const char*, const char*> prepared[] = {
        {"blank", "in password mode with this site's password, holding the empty image\n"
                  "with the system password (writable by this hotel)"},
        {"foreign", "the same, with another hotel's system password (refused: -14)"},
    };
    for (const auto& [name, description] : prepared) {
        CLI::App* cmd = vt::tool::Action(put, name, description, [what = std::string(name)] { return putPrepared(what); });
        cmd->add_option("ID", args.identity, "the card's T5557 identity, 4 hexadecimal digits (image bytes 25, 26)")
            ->required()
            ->check(vt::tool::HexBytes(2, "an identity of 4 hexadecimal digits"));
        cmd->add_option("--pass", args.pass, "the hotel's system password as Zarimo.ini writes it (default 7D2B94E6)");
    }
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

void addFaults(CLI::App* temic) {
    CLI::App* fault = temic->add_subcommand("fault", "arm a fault of the encoder, or clear them");
    fault->require_subcommand(1);
    vt::cli::AddHelpWord(fault);
    // Arms (or clears) through fn and says so.
    auto change = [](void (*fn)(TemicEncoderFaults&), const char* said) {
        return [fn, said] {
            TemicEncoderStation station;
            TemicEncoderFaults f = station.faults();
            fn(f);
            station.setFaults(f);
            std::cout << said << "\n";
            return 0;
        };
    };
    vt::tool::Action(fault, "silent", "the encoder does not answer",
                     change([](TemicEncoderFaults& f) { f.silent = true; }, "fault armed"));
    vt::tool::Action(fault, "port-busy", "its port cannot be opened",
                     change([](TemicEncoderFaults& f) { f.portBusy = true; }, "fault armed"));
    vt::tool::Action(fault, "write-fail-after", "N more block writes succeed, then every write fails",
                     change([](TemicEncoderFaults& f) { f.writesBeforeFailure = args.number; }, "fault armed"))
        ->add_option("N", args.number)
        ->required()
        ->check(vt::cli::Between(0, 1000000));
    vt::tool::Action(fault, "weak-write", "the next write of BLOCK stores one bit wrong",
                     change([](TemicEncoderFaults& f) { f.weakWriteBlock = args.number; }, "fault armed"))
        ->add_option("BLOCK", args.number)
        ->required()
        ->check(vt::cli::Between(0, 7));
    vt::tool::Action(fault, "clear", "clear every fault", change([](TemicEncoderFaults& f) { f = {}; }, "faults cleared"));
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

void addTemic(CLI::App& vtsim) {
    CLI::App* temic = vt::tool::Group(vtsim, "temic",
                                      "the TEMIC encoder and its T5557 card: put, remove, dump, decode, faults");
    vt::tool::Action(temic, "status", "the encoder's port, its card, beeps and faults",
                     [] { return status(TemicEncoderStation()); });
    vt::tool::AddPlacementCommands<TemicEncoderStation>(
        temic, "TEMIC encoder", "card taken off the encoder",
        "the serial port the encoder hangs on: a number (1 = COM1) or a device\n"
        "node; behind a USB bridge, attach the bridge on the same port with\n"
        "vtsim bridge (\"TEMIC Card Lock Device\")");
    addPut(temic);
    vt::tool::Action(temic, "dump", "blocks 0-7, lock bits, whether this site's password opens the card",
                     [] { return dump(TemicEncoderStation()); });
    vt::tool::Action(temic, "decode", "blocks 1-7 as ReadCard would report them",
                     [] { return decode(TemicEncoderStation()); });
    addFaults(temic);
}

vt::tool::Registrar reg{"temic", &addTemic};

}  // namespace
