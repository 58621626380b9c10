// vtsim contact: the contact card reader of the simulated workstation and the
// SLE4442 (or 24C64) card in it.
#include <iomanip>
#include <iostream>
#include <span>

#include "cards/card_record.h"
#include "cards/protection.h"
#include "cards/site_constants.h"
#include "contact/contact_reader_station.h"
#include "drivers/blank_cards.h"
#include "session/zarimo_settings.h"
#include "command.h"
#include "tool_support.h"
#include "workstation/hex_bytes.h"

namespace {

using vt::dev::ContactReaderFaults;
using vt::dev::ContactReaderStation;
using vt::dev::Sle4442;

constexpr const char* kUsage =
    "usage: vtsim contact status\n"
    "       vtsim contact attach <port> | detach\n"
    "       vtsim contact put blank|foreign|bad-check ID [--pass PASS]\n"
    "       vtsim contact put factory | 24c64\n"
    "       vtsim contact remove\n"
    "       vtsim contact dump [FROM LENGTH]\n"
    "       vtsim contact decode\n"
    "       vtsim contact fault silent | read-fail-after N | write-fail | clear\n"
    "\n"
    "  <port>     the serial port the reader hangs on: a number (1 = COM1) or a device node\n"
    "  ID         the contact card identity, 6 hexadecimal digits (card addresses 60-62)\n"
    "  PASS       the hotel's system password as Zarimo.ini writes it (default 7D2B94E6)\n"
    "  blank      prepared for this site: identity and its CRC-8, the PSC derived from it,\n"
    "             the empty image carrying the system password\n"
    "  foreign    the same, prepared by another lock system (its PSC is refused: -14;\n"
    "             three refusals lock the card for good)\n"
    "  bad-check  a blank card whose identity check byte is wrong\n"
    "  factory    an SLE4442 as delivered: memory FF, transport PSC\n"
    "  24c64      an empty 24C64 memory card (8 KiB of zeros)\n"
    "  dump       the card's memory (SLE4442: 256 bytes; 24C64: give FROM and LENGTH),\n"
    "             the write-protected bytes and the PSC attempts left; never the PSC\n"
    "  decode     the record at addresses 32-59 as ReadCard would report it\n"
    "  faults     silent: the reader does not answer; read-fail-after N: N more card\n"
    "             reads succeed, then every read fails; write-fail: every write fails\n";

constexpr vt::tool::CommandVoice kVoice{"contact", kUsage};

int usage() { return kVoice.Usage(); }
int fail(const std::string& message, int status = 2) { return kVoice.Fail(message, status); }

std::optional<std::array<uint8_t, 3>> parseIdentity(const std::string& text) {
    auto bytes = vt::dev::FromHex(text);
    if (!bytes || bytes->size() != 3) return std::nullopt;
    return std::array<uint8_t, 3>{(*bytes)[0], (*bytes)[1], (*bytes)[2]};
}

int put(const ContactReaderStation& station, const vt::tool::Args& args) {
    if (args.size() < 2) return usage();
    const std::string& what = args[1];
    if (what == "factory" && args.size() == 2) {
        station.insert(Sle4442());
        std::cout << "factory SLE4442 card put into the reader\n";
        return 0;
    }
    if (what == "24c64" && args.size() == 2) {
        station.insert(vt::dev::Card24c64());
        std::cout << "empty 24C64 card put into the reader\n";
        return 0;
    }
    if (what != "blank" && what != "foreign" && what != "bad-check") return usage();
    if (args.size() != 3 && !(args.size() == 5 && args[3] == "--pass")) return usage();
    auto id = parseIdentity(args[2]);
    if (!id) return fail("\"" + args[2] + "\" is not an identity of 6 hexadecimal digits");
    const auto password = vt::zarimo::PasswordFromPass(args.size() == 5 ? args[4] : "7D2B94E6");
    auto k = vt::Site().pscConstant;
    if (what == "foreign") k[1] ^= 0x5A;  // another system's constant gives another PSC
    Sle4442 card = vt::PrepareSle4442(*id, k, password);
    if (what == "bad-check") {
        const std::array<uint8_t, 1> wrong{static_cast<uint8_t>(card.at(63) ^ 0x01)};
        card.prepare(wrong, 63);
    }
    station.insert(card);
    std::cout << what << " SLE4442 card " << vt::dev::ToHex(*id) << " put into the reader\n";
    return 0;
}

void hexRows(const uint8_t* bytes, std::size_t from, std::size_t length) {
    for (std::size_t row = 0; row < length; row += 16) {
        std::size_t n = std::min<std::size_t>(16, length - row);
        std::cout << std::setw(4) << from + row << "  " << vt::dev::ToHex(std::span(bytes + row, n)) << "\n";
    }
}

int dump(const ContactReaderStation& station, const vt::tool::Args& args) {
    auto card = station.card();
    if (!card) return fail("no card in the reader", 1);
    if (auto* c = std::get_if<vt::dev::Card24c64>(&*card)) {
        if (args.size() != 3) return fail("give FROM and LENGTH for a 24C64 card (8192 bytes)");
        auto from = vt::tool::ParseInt(args[1], 0, 8191);
        auto length = from ? vt::tool::ParseInt(args[2], 1, 8192 - *from) : std::nullopt;
        if (!length) return usage();
        std::cout << "24C64 memory card\n";
        hexRows(c->memory.data() + *from, static_cast<std::size_t>(*from), static_cast<std::size_t>(*length));
        return 0;
    }
    if (args.size() != 1) return usage();
    const Sle4442& c = std::get<Sle4442>(*card);
    std::array<uint8_t, Sle4442::kMainSize> memory{};
    c.read(0, memory.size(), memory.data());
    std::cout << "SLE4442 card, identity " << vt::dev::ToHex(std::span(memory).subspan(60, 3)) << " check "
              << vt::dev::ToHex(std::span(memory).subspan(63, 1))
              << (vt::Crc8Maxim(&memory[60], 3) == memory[63] ? " (holds)" : " (wrong)") << "\n";
    hexRows(memory.data(), 0, memory.size());
    std::cout << "write-protected:";
    bool any = false;
    for (std::size_t a = 0; a < Sle4442::kProtectableSize; ++a)
        if (c.isProtected(a)) std::cout << " " << a, any = true;
    std::cout << (any ? "" : " none") << "\n";
    std::cout << "PSC attempts left: " << c.attemptsLeft() << (c.lockedForGood() ? " (locked for good)" : "") << "\n";
    return 0;
}

int decode(const ContactReaderStation& station) {
    auto card = station.sle4442();
    if (!card) return fail("no SLE4442 card in the reader", 1);
    std::array<uint8_t, 32> bytes{};
    card->read(32, bytes.size(), bytes.data());
    vt::UnscrambleImage(bytes.data(), vt::kProtectedLength);
    if (!vt::VerifyRecordCheck(bytes.data(), bytes[28])) {
        std::cout << "no record of this system: the record check fails (ReadCard answers -3)\n";
        return 1;
    }
    vt::CardRecord record{};
    for (std::size_t i = 0; i < bytes.size(); ++i) record[i] = bytes[i];
    std::cout << "identity   " << vt::dev::ToHex(std::span(bytes).subspan(28, 4)) << "\n";
    vt::tool::PrintDecodedRecord(std::cout, record.data(), false);
    return 0;
}

int fault(const ContactReaderStation& station, const vt::tool::Args& args) {
    if (args.size() < 2) return usage();
    ContactReaderFaults f = station.faults();
    const std::string& name = args[1];
    if (name == "silent" && args.size() == 2) {
        f.silent = true;
    } else if (name == "read-fail-after" && args.size() == 3 && vt::tool::ParseInt(args[2], 0, 1000000)) {
        f.readsBeforeFailure = vt::tool::ParseInt(args[2], 0, 1000000);
    } else if (name == "write-fail" && args.size() == 2) {
        f.writesFail = true;
    } else if (name == "clear" && args.size() == 2) {
        f = {};
    } else {
        return usage();
    }
    station.setFaults(f);
    std::cout << (name == "clear" ? "faults cleared" : "fault armed") << "\n";
    return 0;
}

int status(const ContactReaderStation& station) {
    auto port = station.port();
    std::cout << "reader   " << (port ? "on port " + vt::tool::PortText(*port) : std::string("not attached")) << "\n";
    auto card = station.card();
    std::cout << "card     ";
    if (!card)
        std::cout << "none\n";
    else if (auto* c = std::get_if<Sle4442>(&*card))
        std::cout << "SLE4442, identity " << vt::dev::ToHex(std::array<uint8_t, 3>{c->at(60), c->at(61), c->at(62)})
                  << ", " << c->attemptsLeft() << " PSC attempts left\n";
    else
        std::cout << "24C64 memory card\n";
    std::cout << "beeps    " << station.beeps() << "\n";
    ContactReaderFaults f = station.faults();
    std::cout << "faults  " << (f.silent ? " silent" : "")
              << (f.readsBeforeFailure ? " read-fail-after " + std::to_string(*f.readsBeforeFailure) : "")
              << (f.writesFail ? " write-fail" : "")
              << (!f.silent && !f.readsBeforeFailure && !f.writesFail ? " none" : "") << "\n";
    return 0;
}

int runContact(const vt::tool::Args& args) {
    if (args.empty() || args[0] == "help") return usage();
    ContactReaderStation station;
    const std::string& cmd = args[0];
    if (cmd == "status" && args.size() == 1) return status(station);
    if (auto placed = vt::tool::RunPlacementCommand(station, args, kVoice, "contact reader",
                                                    "card taken out of the reader"))
        return *placed;
    if (cmd == "put") return put(station, args);
    if (cmd == "dump") return dump(station, args);
    if (cmd == "decode" && args.size() == 1) return decode(station);
    if (cmd == "fault") return fault(station, args);
    return usage();
}

vt::tool::Registrar reg{"contact", "the contact reader and its SLE4442 card: put, remove, dump, decode, faults",
                        &runContact};

}  // namespace
