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
#include "mifare/mifare_encoder_state.h"
#include "serial/port_numbers.h"
#include "session/zarimo_settings.h"
#include "command.h"
#include "vantrel.h"
#include "workstation/device_folder.h"
#include "workstation/hex_bytes.h"

namespace {

using vt::dev::MifareClassic1K;
using vt::dev::MifareEncoderState;
using vt::dev::MifareUid;

constexpr const char* kUsage =
    "usage: vtsim mifare status\n"
    "       vtsim mifare attach <port> | detach\n"
    "       vtsim mifare put factory|prepared|blank|foreign [UID] [--sector S]\n"
    "       vtsim mifare remove | return\n"
    "       vtsim mifare dump [--sector S]\n"
    "       vtsim mifare decode [--sector S | --ini ZARIMO.INI]\n"
    "       vtsim mifare fault no-card | unreachable | write-fail-after N | remove-after N\n"
    "                          | remove-after-writes N | unplug-after-writes N\n"
    "                          | flip-bit BLOCK BIT | clear [NAME]\n"
    "       vtsim mifare alarms\n"
    "\n"
    "  <port>     the serial port the encoder hangs on: a number (1 = COM1 = /dev/ttyS0,\n"
    "             100 = /dev/ttyUSB0) or a device node; behind a USB bridge, attach the\n"
    "             bridge on the same port with vtsim bridge\n"
    "  UID        the card serial as 8 hexadecimal digits, serial byte 0 first\n"
    "             (default 5C910EA7)\n"
    "  factory    transport keys in every sector, data blocks zero\n"
    "  prepared   as preparing leaves it: the record sector S (default 1) locked with\n"
    "             this site's sector key and holding the empty image\n"
    "  blank      sector S locked with this site's key but holding no image (reads -3)\n"
    "  foreign    sector S prepared by another lock system (its key is refused: -14)\n"
    "  remove     takes the card off the encoder; return puts the last one back\n"
    "  dump       the raw blocks; trailer keys are named, never shown\n"
    "  decode     the record of the sector, as ReadCard would report it\n"
    "  faults     no-card: no card answers; unreachable: the encoder does not answer;\n"
    "             write-fail-after N: N more block writes succeed, then every write fails;\n"
    "             remove-after N: the card is taken off after N more card commands\n"
    "             (wake-up, anticollision, select, authentication, block read or write);\n"
    "             remove-after-writes N, unplug-after-writes N: N more block writes succeed,\n"
    "             then the card is taken off, or the encoder unplugged (it stays\n"
    "             unreachable), in the middle of the next write;\n"
    "             flip-bit BLOCK BIT: every read of BLOCK delivers BIT (0 = top bit of\n"
    "             byte 0) inverted\n";

constexpr MifareUid kDefaultUid = {0x5C, 0x91, 0x0E, 0xA7};

int usage() {
    std::cerr << kUsage;
    return 2;
}

int fail(const std::string& message, int status = 2) {
    std::cerr << "vtsim mifare: " << message << "\n";
    return status;
}

std::optional<int> parseInt(const std::string& text, int lo, int hi) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi) return std::nullopt;
    return n;
}

std::optional<int> parsePort(const std::string& text) {
    if (auto n = parseInt(text, 1, 255)) return n;
    return vt::dev::PortOfDeviceNode(text);
}

std::optional<MifareUid> parseUid(const std::string& text) {
    auto bytes = vt::dev::FromHex(text);
    if (!bytes || bytes->size() != 4) return std::nullopt;
    return MifareUid{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

std::string hex(std::span<const uint8_t> bytes) { return vt::dev::ToHex(bytes); }

std::string portText(int port) {
    auto node = vt::dev::DeviceNodeOfPort(port);
    return std::to_string(port) + (node ? " (" + *node + ")" : "");
}

// Options after the positional arguments: --sector S and --ini PATH.
struct Options {
    std::optional<int> sector;
    std::optional<std::string> ini;
    std::vector<std::string> positional;
};

std::optional<Options> parseOptions(const vt::tool::Args& args, std::size_t from) {
    Options o;
    for (std::size_t i = from; i < args.size(); ++i) {
        if ((args[i] == "--sector" || args[i] == "--ini") && i + 1 < args.size()) {
            if (args[i] == "--ini") {
                o.ini = args[++i];
                continue;
            }
            o.sector = parseInt(args[++i], 0, 15);
            if (!o.sector) return std::nullopt;
        } else if (args[i].starts_with("--")) {
            return std::nullopt;
        } else {
            o.positional.push_back(args[i]);
        }
    }
    return o;
}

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

int put(const vt::dev::DeviceFolder& folder, const vt::tool::Args& args) {
    auto opts = parseOptions(args, 2);
    if (args.size() < 2 || !opts || opts->positional.size() > 1) return usage();
    MifareUid uid = kDefaultUid;
    if (!opts->positional.empty()) {
        auto parsed = parseUid(opts->positional[0]);
        if (!parsed) return fail("\"" + opts->positional[0] + "\" is not a UID of 8 hexadecimal digits");
        uid = *parsed;
    }
    const int sector = opts->sector.value_or(1);
    if (sector == 0 && args[1] != "factory") return fail("sector 0 holds the manufacturer block; choose 1 to 15");
    std::optional<MifareClassic1K> card;
    if (args[1] == "factory") {
        card = MifareClassic1K::Factory(uid);
    } else if (args[1] == "prepared" || args[1] == "blank") {
        card = withSector(uid, sector, sitePassword(), args[1] == "blank");
    } else if (args[1] == "foreign") {
        auto password = sitePassword();
        password[2] ^= 0x5A;  // another system's fixed bytes give another key
        password[3] ^= 0xA5;
        card = withSector(uid, sector, password, false);
    } else {
        return usage();
    }
    change(folder, [&](MifareEncoderState& s) { s.placeCard(*card); });
    std::cout << args[1] << " card " << hex(uid) << " put on the encoder";
    if (args[1] != "factory") std::cout << " (record sector " << sector << ")";
    std::cout << "\n";
    return 0;
}

// ------------------------------------------------------------------- dump --

std::string keyName(const uint8_t* key, const MifareUid& uid) {
    vt::SectorKey k;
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

int dump(const vt::dev::DeviceFolder& folder, const vt::tool::Args& args) {
    auto opts = parseOptions(args, 1);
    if (!opts || !opts->positional.empty() || opts->ini) return usage();
    MifareEncoderState s = readState(folder);
    if (!s.card) return fail("no card on the encoder", 1);
    const auto& mem = s.card->chip.memory();
    const MifareUid uid = s.card->chip.uid();
    std::cout << "card " << hex(uid) << "\n";
    int first = opts->sector ? *opts->sector : 0, last = opts->sector ? *opts->sector : 15;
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

const char* kindName(int kind) {
    switch (kind) {
        case vt::kKindSystem: return "system card";
        case vt::kKindTime: return "time card";
        case vt::kKindEmergency: return "emergency card";
        case vt::kKindGuest: return "guest card";
        case vt::kKindFloor: return "floor card";
        case vt::kKindCleanDistrict: return "clean-district card";
        case vt::kKindBuilding: return "building card";
        case vt::kKindLongOpen: return "long-open card";
        case vt::kKindChief: return "chief card";
        case vt::kKindInstall: return "install card";
        case vt::kKindLost: return "lost card";
        case vt::kKindDataCard: return "data card";
        case vt::kKindGuestLeave: return "guest-leave card";
        case vt::kKindEmpty: return "empty card";
        default: return "unknown kind";
    }
}

std::string words(const int16_t* w, int n) {
    std::ostringstream out;
    for (int i = 0; i < n; ++i) out << (i ? " " : "") << w[i];
    return out.str();
}

int decode(const vt::dev::DeviceFolder& folder, const vt::tool::Args& args) {
    auto opts = parseOptions(args, 1);
    if (!opts || !opts->positional.empty()) return usage();
    int sector = opts->sector.value_or(1);
    if (opts->ini) sector = vt::zarimo::SettingsFile(*opts->ini).sector();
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
    int16_t areaNo = 0, areaList1[4] = {}, areaList2[4] = {}, rooms[12] = {}, copyFlag = 0, kind = 0;
    int16_t start[6] = {}, end[6] = {};
    int16_t result = vt::DecodeCardRecord(record.data(), true,
                                          {&areaNo, areaList1, areaList2, rooms, &copyFlag, &kind, start, end});
    std::cout << "kind       " << kind << " " << kindName(kind) << "\n";
    if (kind == vt::kKindEmpty) return 0;
    std::cout << "start      " << words(start, kind == vt::kKindTime ? 6 : 5) << "\n"
              << "end        " << words(end, kind == vt::kKindTime ? 6 : 5) << "\n"
              << "copy flag  " << copyFlag << "\n"
              << "rooms      " << words(rooms, 12) << "\n"
              << "area       " << areaNo << "  list 1: " << words(areaList1, 4) << "  list 2: " << words(areaList2, 4)
              << "\n";
    if (result != VT_OK) std::cout << "(ReadCard answers " << result << " for this kind)\n";
    return 0;
}

// ----------------------------------------------------------------- faults --

int fault(const vt::dev::DeviceFolder& folder, const vt::tool::Args& args) {
    if (args.size() < 2) return usage();
    const std::string& name = args[1];
    auto number = [&](std::size_t i, int hi) -> std::optional<int> {
        return i < args.size() ? parseInt(args[i], 0, hi) : std::nullopt;
    };
    std::function<void(vt::dev::MifareFaults&)> arm;
    if (name == "no-card" && args.size() == 2) {
        arm = [](auto& f) { f.noCard = true; };
    } else if (name == "unreachable" && args.size() == 2) {
        arm = [](auto& f) { f.unreachable = true; };
    } else if (name == "write-fail-after" && args.size() == 3 && number(2, 1000000)) {
        arm = [n = *number(2, 1000000)](auto& f) { f.writesBeforeFailure = n; };
    } else if (name == "remove-after" && args.size() == 3 && number(2, 1000000)) {
        arm = [n = *number(2, 1000000)](auto& f) { f.commandsBeforeRemoval = n; };
    } else if (name == "remove-after-writes" && args.size() == 3 && number(2, 1000000)) {
        arm = [n = *number(2, 1000000)](auto& f) { f.writesBeforeRemoval = n; };
    } else if (name == "unplug-after-writes" && args.size() == 3 && number(2, 1000000)) {
        arm = [n = *number(2, 1000000)](auto& f) { f.writesBeforeUnplug = n; };
    } else if (name == "flip-bit" && args.size() == 4 && number(2, 63) && number(3, 127)) {
        arm = [b = *number(2, 63), bit = *number(3, 127)](auto& f) { f.flipBit = vt::dev::MifareFaults::BitFlip{b, bit}; };
    } else if (name == "clear" && args.size() <= 3) {
        std::string which = args.size() == 3 ? args[2] : "all";
        arm = [which](auto& f) {
            if (which == "all") f = {};
            if (which == "no-card") f.noCard = false;
            if (which == "unreachable") f.unreachable = false;
            if (which == "write-fail-after") f.writesBeforeFailure.reset();
            if (which == "remove-after") f.commandsBeforeRemoval.reset();
            if (which == "remove-after-writes") f.writesBeforeRemoval.reset();
            if (which == "unplug-after-writes") f.writesBeforeUnplug.reset();
            if (which == "flip-bit") f.flipBit.reset();
        };
    } else {
        return usage();
    }
    change(folder, [&](MifareEncoderState& s) { arm(s.faults); });
    std::cout << (name == "clear" ? "fault cleared" : "fault armed") << "\n";
    return 0;
}

// ----------------------------------------------------------------- status --

int status(const vt::dev::DeviceFolder& folder) {
    MifareEncoderState s = readState(folder);
    std::cout << "encoder  " << (s.port ? "on port " + portText(*s.port) : std::string("not attached")) << "\n";
    std::cout << "card     " << (s.card ? hex(s.card->chip.uid()) : std::string("none")) << "\n";
    std::cout << "alarms   " << s.alarms << "\n";
    std::ostringstream f;
    if (s.faults.noCard) f << " no-card";
    if (s.faults.unreachable) f << " unreachable";
    if (s.faults.writesBeforeFailure) f << " write-fail-after " << *s.faults.writesBeforeFailure;
    if (s.faults.commandsBeforeRemoval) f << " remove-after " << *s.faults.commandsBeforeRemoval;
    if (s.faults.writesBeforeRemoval) f << " remove-after-writes " << *s.faults.writesBeforeRemoval;
    if (s.faults.writesBeforeUnplug) f << " unplug-after-writes " << *s.faults.writesBeforeUnplug;
    if (s.faults.flipBit) f << " flip-bit " << s.faults.flipBit->block << " " << s.faults.flipBit->bit;
    std::cout << "faults  " << (f.str().empty() ? " none" : f.str()) << "\n";
    if (s.session) std::cout << "session  open by process " << s.session->pid << "\n";
    return 0;
}

int runMifare(const vt::tool::Args& args) {
    if (args.empty() || args[0] == "help") return usage();
    vt::dev::DeviceFolder folder;
    const std::string& cmd = args[0];
    if (cmd == "status" && args.size() == 1) return status(folder);
    if (cmd == "alarms" && args.size() == 1) {
        std::cout << readState(folder).alarms << "\n";
        return 0;
    }
    if (cmd == "attach" && args.size() == 2) {
        auto port = parsePort(args[1]);
        if (!port) return fail("\"" + args[1] + "\" is not a port (1..255 or a /dev/ttyS, ttyUSB, ttyACM node)");
        change(folder, [&](MifareEncoderState& s) { s.port = *port; });
        std::cout << "Mifare encoder attached on port " << portText(*port) << "\n";
        return 0;
    }
    if (cmd == "detach" && args.size() == 1) {
        change(folder, [](MifareEncoderState& s) { s.port.reset(); });
        std::cout << "Mifare encoder detached\n";
        return 0;
    }
    if (cmd == "put") return put(folder, args);
    if (cmd == "remove" && args.size() == 1) {
        change(folder, [](MifareEncoderState& s) { s.removeCard(); });
        std::cout << "card taken off the encoder\n";
        return 0;
    }
    if (cmd == "return" && args.size() == 1) {
        bool ok = false;
        change(folder, [&](MifareEncoderState& s) {
            if (!s.removedCard || s.card) return;
            auto chip = s.removedCard->chip;
            s.removedCard.reset();
            s.placeCard(chip);
            ok = true;
        });
        if (!ok) return fail("no removed card to put back (or a card lies on the encoder)", 1);
        std::cout << "card put back on the encoder\n";
        return 0;
    }
    if (cmd == "dump") return dump(folder, args);
    if (cmd == "decode") return decode(folder, args);
    if (cmd == "fault") return fault(folder, args);
    return usage();
}

vt::tool::Registrar reg{"mifare", "the Mifare encoder and its card: put, remove, dump, decode, faults", &runMifare};

}  // namespace
