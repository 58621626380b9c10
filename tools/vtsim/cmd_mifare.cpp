// vtsim mifare: the Mifare encoder of the simulated workstation and the card on it.
#include <charconv>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "cards/card_record.h"
#include "cards/site_constants.h"
#include "drivers/mifare_card_io.h"
#include "drivers/mifare_preparation.h"
#include "simulated/mifare/encoder_claim.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "interfaces/port_numbers.h"
#include "session/zarimo_settings.h"
#include "tool_support.h"
#include "vantrel.h"
#include "simulated/workstation/device_folder.h"
#include "simulated/workstation/hex_bytes.h"

namespace {

using vt::dev::MifareClassic1K;
using vt::dev::MifareEncoderState;
using vt::dev::MifareUid;

constexpr MifareUid kDefaultUid = {0x5C, 0x91, 0x0E, 0xA7};
constexpr vt::tool::CommandVoice kVoice{"mifare"};

int fail(const std::string& message, int status = 2) { return kVoice.Fail(message, status); }

MifareUid parseUid(const std::string& text) {
    auto bytes = vt::dev::FromHex(text);  // checked by the argument's validator
    return MifareUid{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

std::string hex(std::span<const uint8_t> bytes) { return vt::dev::ToHex(bytes); }

MifareEncoderState readState(const vt::dev::DeviceFolder& folder) { return vt::dev::ReadMifareEncoder(folder); }

void change(const vt::dev::DeviceFolder& folder, const std::function<void(MifareEncoderState&)>& fn) {
    vt::dev::UpdateMifareEncoder(folder, [&](MifareEncoderState& s) {
        fn(s);
        return true;
    });
}

// ------------------------------------------------------------------ cards --

// This site's card password for preparation (bytes 0-1 do not enter the key).
std::array<uint8_t, 4> sitePassword() { return vt::PreparationPassword(0, 0); }

MifareClassic1K withSector(const MifareUid& uid, int sector, const std::array<uint8_t, 4>& password, bool blank) {
    MifareClassic1K card = MifareClassic1K::Factory(uid);
    auto blocks = vt::PreparedSectorBlocks(uid, password, {}, false);
    for (int k = 0; k < 4; ++k) {
        if (blank && k < 3) continue;
        std::copy(blocks[k].begin(), blocks[k].end(), card.rawBlock(sector * 4 + k).begin());
    }
    return card;
}

// The arguments of the commands, filled by the command line.
struct Arguments {
    std::string kind;
    std::optional<std::string> uid;
    std::optional<int> sector;
    std::optional<std::string> ini;
    int port = 0;
} args;

int put(const vt::dev::DeviceFolder& folder) {
    const MifareUid uid = args.uid ? parseUid(*args.uid) : kDefaultUid;
    const int sector = args.sector.value_or(1);
    if (sector == 0 && args.kind != "factory") return fail("sector 0 holds the manufacturer block; choose 1 to 15");
    MifareClassic1K card = MifareClassic1K::Factory(uid);
    if (args.kind == "prepared" || args.kind == "blank") {
        card = withSector(uid, sector, sitePassword(), args.kind == "blank");
    } else if (args.kind == "foreign") {
        auto password = sitePassword();
        password[2] ^= 0x5A;  // another system's fixed bytes give another key
        password[3] ^= 0xA5;
        card = withSector(uid, sector, password, false);
    }
    change(folder, [&](MifareEncoderState& s) { s.placeCard(card); });
    std::cout << args.kind << " card " << hex(uid) << " put on the encoder";
    if (args.kind != "factory") std::cout << " (record sector " << sector << ")";
    std::cout << "\n";
    return 0;
}

// ------------------------------------------------------------------- dump --

std::string keyName(const uint8_t* key, const MifareUid& uid) {
    vt::MifareKey k;
    std::copy(key, key + 6, k.begin());
    if (k == vt::dev::kTransportKey) return "transport key";
    if (k == vt::DeriveSectorKey(uid, sitePassword())) return "this site's sector key";
    return "another key";
}

std::string conditionsText(const uint8_t* access) {
    auto c = vt::dev::DecodeAccessConditions(access);
    if (!c) return "inconsistent: sector blocked";
    std::ostringstream out;
    for (int b = 0; b < 4; ++b) {
        if (b) out << " ";
        out << ((*c)[b] >> 2 & 1) << ((*c)[b] >> 1 & 1) << ((*c)[b] & 1);
    }
    return out.str();
}

int dump(const vt::dev::DeviceFolder& folder) {
    MifareEncoderState s = readState(folder);
    if (!s.card) return fail("no card on the encoder", 1);
    const auto& mem = s.card->chip.memory();
    const MifareUid uid = s.card->chip.uid();
    std::cout << "card " << hex(uid) << "\n";
    int first = args.sector.value_or(0), last = args.sector.value_or(15);
    for (int sector = first; sector <= last; ++sector) {
        for (int k = 0; k < 4; ++k) {
            int b = sector * 4 + k;
            std::cout << std::setw(2) << b << "  ";
            if (k < 3) {
                std::cout << hex(mem[b]);
                if (b == 0) std::cout << "  manufacturer: UID " << hex(std::span(mem[0]).first(4)) << " BCC " << hex(std::span(mem[0]).subspan(4, 1));
                std::cout << "\n";
                continue;
            }
            std::cout << "trailer  key A: " << keyName(&mem[b][0], uid) << "  access " << hex(std::span(mem[b]).subspan(6, 4))
                      << " (" << conditionsText(&mem[b][6]) << ")  key B: " << keyName(&mem[b][10], uid) << "\n";
        }
    }
    return 0;
}

// ----------------------------------------------------------------- decode --

int decode(const vt::dev::DeviceFolder& folder) {
    int sector = args.sector.value_or(1);
    if (args.ini) sector = vt::zarimo::SettingsFile(*args.ini).sector();
    if (sector > 15) return fail("the configured sector " + std::to_string(sector) + " does not exist on a 1K card", 1);
    MifareEncoderState s = readState(folder);
    if (!s.card) return fail("no card on the encoder", 1);
    const auto& mem = s.card->chip.memory();
    const MifareUid uid = s.card->chip.uid();
    vt::CardImage image;
    for (int k = 0; k < 3; ++k) std::copy(mem[sector * 4 + k].begin(), mem[sector * 4 + k].end(), image.begin() + 16 * k);
    vt::CardRecord record{};
    std::cout << "card " << hex(uid) << ", sector " << sector << " (blocks " << sector * 4 << "-" << sector * 4 + 2
              << ")\n";
    if (vt::RecordFromSectorImage(image, uid[0], record.data()) != VT_OK) {
        std::cout << "no record of this system: the record check fails (ReadCard answers -3)\n";
        return 1;
    }
    vt::tool::PrintDecodedRecord(std::cout, record.data(), true);
    return 0;
}

// ----------------------------------------------------------------- faults --

// Each fault, its arguments, how it is armed and how it is cleared.
struct Fault {
    const char* name;
    const char* description;
    std::vector<std::pair<const char*, int>> numbers;  // argument name and highest value (lowest: 0)
    void (*arm)(vt::dev::MifareFaults&, const std::vector<int>&);
    void (*clear)(vt::dev::MifareFaults&);
};

const std::vector<Fault>& faults() {
    using F = vt::dev::MifareFaults;
    using N = const std::vector<int>&;
    static const std::vector<Fault> table = {
        {"no-card", "no card answers", {}, [](F& f, N) { f.noCard = true; }, [](F& f) { f.noCard = false; }},
        {"unreachable", "the encoder does not answer", {},
         [](F& f, N) { f.unreachable = true; }, [](F& f) { f.unreachable = false; }},
        {"write-fail-after", "N more block writes succeed, then every write fails", {{"N", 1000000}},
         [](F& f, N n) { f.writesBeforeFailure = n[0]; }, [](F& f) { f.writesBeforeFailure.reset(); }},
        {"remove-after",
         "the card is taken off after N more card commands (wake-up, anticollision, select,\n"
         "authentication, block read or write)",
         {{"N", 1000000}},
         [](F& f, N n) { f.commandsBeforeRemoval = n[0]; }, [](F& f) { f.commandsBeforeRemoval.reset(); }},
        {"remove-after-writes", "N more block writes succeed, then the card is taken off in the middle of the next write",
         {{"N", 1000000}},
         [](F& f, N n) { f.writesBeforeRemoval = n[0]; }, [](F& f) { f.writesBeforeRemoval.reset(); }},
        {"unplug-after-writes",
         "N more block writes succeed, then the encoder is unplugged (it stays unreachable)\n"
         "in the middle of the next write",
         {{"N", 1000000}},
         [](F& f, N n) { f.writesBeforeUnplug = n[0]; }, [](F& f) { f.writesBeforeUnplug.reset(); }},
        {"tear-after-writes",
         "N more block writes succeed, then the card is taken off while the next block is\n"
         "programmed: its first BYTES bytes take their new value, the rest keep the old",
         {{"N", 1000000}, {"BYTES", 16}},
         [](F& f, N n) { f.tear = F::Tear{n[0], n[1]}; }, [](F& f) { f.tear.reset(); }},
        {"flip-bit", "every read of BLOCK delivers BIT (0 = top bit of byte 0) inverted", {{"BLOCK", 63}, {"BIT", 127}},
         [](F& f, N n) { f.flipBit = F::BitFlip{n[0], n[1]}; }, [](F& f) { f.flipBit.reset(); }},
    };
    return table;
}

void addFaults(CLI::App* mifare, const vt::dev::DeviceFolder& (*folder)()) {
    CLI::App* fault = mifare->add_subcommand("fault", "arm or clear a fault of the encoder or its card");
    fault->require_subcommand(1);
    vt::cli::AddHelpWord(fault);
    static std::vector<int> numbers(2);
    for (const Fault& f : faults()) {
        CLI::App* cmd = vt::tool::Action(fault, f.name, f.description, [&f, folder] {
            change(folder(), [&](MifareEncoderState& s) { f.arm(s.faults, numbers); });
            std::cout << "fault armed\n";
            return 0;
        });
        for (std::size_t i = 0; i < f.numbers.size(); ++i)
            cmd->add_option(f.numbers[i].first, numbers[i])->required()->check(vt::cli::Between(0, f.numbers[i].second));
    }
    static std::string which = "all";
    std::vector<std::string> names{"all"};
    for (const Fault& f : faults()) names.push_back(f.name);
    vt::tool::Action(fault, "clear", "clear one fault, or all of them", [folder] {
        change(folder(), [&](MifareEncoderState& s) {
            for (const Fault& f : faults())
                if (which == "all" || which == f.name) f.clear(s.faults);
        });
        std::cout << "fault cleared\n";
        return 0;
    })->add_option("NAME", which, "the fault to clear (default: all)")->check(CLI::IsMember(names));
}

// ----------------------------------------------------------------- status --

int status(const vt::dev::DeviceFolder& folder) {
    MifareEncoderState s = readState(folder);
    std::cout << "encoder  " << (s.port ? "on port " + vt::tool::PortText(*s.port) : std::string("not attached")) << "\n";
    std::cout << "card     " << (s.card ? hex(s.card->chip.uid()) : std::string("none")) << "\n";
    std::cout << "alarms   " << s.alarms << "\n";
    std::ostringstream f;
    if (s.faults.noCard) f << " no-card";
    if (s.faults.unreachable) f << " unreachable";
    if (s.faults.writesBeforeFailure) f << " write-fail-after " << *s.faults.writesBeforeFailure;
    if (s.faults.commandsBeforeRemoval) f << " remove-after " << *s.faults.commandsBeforeRemoval;
    if (s.faults.writesBeforeRemoval) f << " remove-after-writes " << *s.faults.writesBeforeRemoval;
    if (s.faults.writesBeforeUnplug) f << " unplug-after-writes " << *s.faults.writesBeforeUnplug;
    if (s.faults.tear) f << " tear-after-writes " << s.faults.tear->writes << " " << s.faults.tear->bytes;
    if (s.faults.flipBit) f << " flip-bit " << s.faults.flipBit->block << " " << s.faults.flipBit->bit;
    std::cout << "faults  " << (f.str().empty() ? " none" : f.str()) << "\n";
    if (std::optional<long> holder = vt::dev::MifareEncoderHolder(folder))
        std::cout << "session  open by process " << *holder << "\n";
    return 0;
}

const vt::dev::DeviceFolder& folder() {
    static vt::dev::DeviceFolder folder;  // made when a command runs: --help touches nothing
    return folder;
}

void addMifare(CLI::App& vtsim) {
    CLI::App* mifare =
        vt::tool::Group(vtsim, "mifare", "the Mifare encoder and its card: put, remove, dump, decode, faults");
    vt::tool::Action(mifare, "status", "the encoder's port, its card, alarms, faults and session",
                     [] { return status(folder()); });
    vt::tool::Action(mifare, "attach", "put the encoder on a serial port", [] {
        change(folder(), [&](MifareEncoderState& s) { s.port = args.port; });
        std::cout << "Mifare encoder attached on port " << vt::tool::PortText(args.port) << "\n";
        return 0;
    })->add_option("PORT", args.port,
                   "the serial port the encoder hangs on: a number (1 = COM1 = /dev/ttyS0,\n"
                   "100 = /dev/ttyUSB0) or a device node; behind a USB bridge, attach the\n"
                   "bridge on the same port with vtsim bridge")
        ->required()
        ->transform(vt::tool::SerialPort());
    vt::tool::Action(mifare, "detach", "take the encoder off its port", [] {
        change(folder(), [](MifareEncoderState& s) { s.port.reset(); });
        std::cout << "Mifare encoder detached\n";
        return 0;
    });

    CLI::App* put = vt::tool::Action(mifare, "put", "put a card on the encoder", [] { return ::put(folder()); });
    put->add_option("KIND", args.kind,
                    "factory: transport keys in every sector, data blocks zero;\n"
                    "prepared: as preparing leaves it: the record sector locked with this\n"
                    "site's sector key and holding the empty image;\n"
                    "blank: the record sector locked with this site's key but holding no\n"
                    "image (reads -3);\n"
                    "foreign: the record sector prepared by another lock system (its key\n"
                    "is refused: -14)")
        ->required()
        ->check(CLI::IsMember({"factory", "prepared", "blank", "foreign"}));
    put->add_option("UID", args.uid, "the card serial as 8 hexadecimal digits, serial byte 0 first (default 5C910EA7)")
        ->check(vt::tool::HexBytes(4, "a UID of 8 hexadecimal digits"));
    put->add_option("--sector", args.sector, "the record sector (default 1)")->check(vt::cli::Between(0, 15));

    vt::tool::Action(mifare, "remove", "take the card off the encoder", [] {
        change(folder(), [](MifareEncoderState& s) { s.removeCard(); });
        std::cout << "card taken off the encoder\n";
        return 0;
    });
    vt::tool::Action(mifare, "return", "put the card last taken off back on the encoder", [] {
        bool ok = false;
        change(folder(), [&](MifareEncoderState& s) {
            if (!s.removedCard || s.card) return;
            auto chip = s.removedCard->chip;
            s.removedCard.reset();
            s.placeCard(chip);
            ok = true;
        });
        if (!ok) return fail("no removed card to put back (or a card lies on the encoder)", 1);
        std::cout << "card put back on the encoder\n";
        return 0;
    });
    vt::tool::Action(mifare, "dump", "the raw blocks; trailer keys are named, never shown", [] {
        return dump(folder());
    })->add_option("--sector", args.sector, "this sector only")->check(vt::cli::Between(0, 15));
    CLI::App* decode = vt::tool::Action(mifare, "decode", "the record of the sector, as ReadCard would report it",
                                        [] { return ::decode(folder()); });
    auto* sector = decode->add_option("--sector", args.sector, "the record sector (default 1)")->check(vt::cli::Between(0, 15));
    decode->add_option("--ini", args.ini, "the record sector configured in this Zarimo.ini")
        ->check(CLI::ExistingFile)
        ->excludes(sector);
    addFaults(mifare, &folder);
    vt::tool::Action(mifare, "alarms", "how often the encoder sounded its alarm", [] {
        std::cout << readState(folder()).alarms << "\n";
        return 0;
    });
}

vt::tool::Registrar reg{"mifare", &addMifare};

}  // namespace
