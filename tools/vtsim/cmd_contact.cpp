// vtsim contact: the contact card reader of the simulated workstation and the
// SLE4442 (or 24C64) card in it.
#include <iomanip>
#include <iostream>
#include <span>

#include "cards/card_record.h"
#include "cards/protection.h"
#include "cards/site_constants.h"
#include "simulated/contact/contact_reader_station.h"
#include "blank_cards.h"
#include "session/zarimo_settings.h"
#include "tool_support.h"
#include "simulated/workstation/hex_bytes.h"

namespace {

using vt::dev::ContactReaderFaults;
using vt::dev::ContactReaderStation;
using vt::dev::Sle4442;

constexpr vt::tool::CommandVoice kVoice{"contact"};

int fail(const std::string& message, int status = 2) { return kVoice.Fail(message, status); }

// The arguments of the commands, filled by the command line.
struct Arguments {
    std::string identity;
    std::string pass = "7D2B94E6";
    std::optional<int> from, length;
    int count = 0;
} args;

std::array<uint8_t, 3> identity() {
    auto bytes = vt::dev::FromHex(args.identity);  // checked by the argument's validator
    return {(*bytes)[0], (*bytes)[1], (*bytes)[2]};
}

// A card prepared for this site ("blank"), another system ("foreign"), or with a
// wrong identity check byte ("bad-check").
int putPrepared(const std::string& what) {
    const auto id = identity();
    const auto password = vt::zarimo::PasswordFromPass(args.pass);
    auto k = vt::Site().pscConstant;
    if (what == "foreign") k[1] ^= 0x5A;  // another system's constant gives another PSC
    Sle4442 card = vt::PrepareSle4442(id, k, password);
    if (what == "bad-check") {
        const std::array<uint8_t, 1> wrong{static_cast<uint8_t>(card.at(63) ^ 0x01)};
        card.prepare(wrong, 63);
    }
    ContactReaderStation().insert(card);
    std::cout << what << " SLE4442 card " << vt::dev::ToHex(id) << " put into the reader\n";
    return 0;
}

void addPut(CLI::App* contact) {
    CLI::App* put = contact->add_subcommand("put", "put a card into the reader");
    put->require_subcommand(1);
    vt::cli::AddHelpWord(put);
    vt::tool::Action(put, "factory", "an SLE4442 as delivered: memory FF, transport PSC", [] {
        ContactReaderStation().insert(Sle4442());
        std::cout << "factory SLE4442 card put into the reader\n";
        return 0;
    });
    vt::tool::Action(put, "24c64", "an empty 24C64 memory card (8 KiB of zeros)", [] {
        ContactReaderStation().insert(vt::dev::Card24c64());
        std::cout << "empty 24C64 card put into the reader\n";
        return 0;
    });
    const std::pair<const char*, const char*> prepared[] = {
        {"blank", "prepared for this site: identity and its CRC-8, the PSC derived from it,\n"
                  "the empty image carrying the system password"},
        {"foreign", "the same, prepared by another lock system (its PSC is refused: -14;\n"
                    "three refusals lock the card for good)"},
        {"bad-check", "a blank card whose identity check byte is wrong"},
    };
    for (const auto& [name, description] : prepared) {
        CLI::App* cmd = vt::tool::Action(put, name, description, [what = std::string(name)] { return putPrepared(what); });
        cmd->add_option("ID", args.identity, "the contact card identity, 6 hexadecimal digits (card addresses 60-62)")
            ->required()
            ->check(vt::tool::HexBytes(3, "an identity of 6 hexadecimal digits"));
        cmd->add_option("--pass", args.pass, "the hotel's system password as Zarimo.ini writes it (default 7D2B94E6)");
    }
}

void hexRows(const uint8_t* bytes, std::size_t from, std::size_t length) {
    for (std::size_t row = 0; row < length; row += 16) {
        std::size_t n = std::min<std::size_t>(16, length - row);
        std::cout << std::setw(4) << from + row << "  " << vt::dev::ToHex(std::span(bytes + row, n)) << "\n";
    }
}

int dump(const ContactReaderStation& station) {
    auto card = station.card();
    if (!card) return fail("no card in the reader", 1);
    if (auto* c = std::get_if<vt::dev::Card24c64>(&*card)) {
        if (!args.from || !args.length) return fail("give FROM and LENGTH for a 24C64 card (8192 bytes)");
        const int from = *args.from, length = *args.length;
        if (from + length > 8192) return fail("FROM + LENGTH reaches past the card's 8192 bytes");
        std::cout << "24C64 memory card\n";
        hexRows(c->memory.data() + from, static_cast<std::size_t>(from), static_cast<std::size_t>(length));
        return 0;
    }
    if (args.from) return fail("an SLE4442 card is dumped whole: no FROM and LENGTH");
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

void addFaults(CLI::App* contact) {
    CLI::App* fault = contact->add_subcommand("fault", "arm a fault of the reader, or clear them");
    fault->require_subcommand(1);
    vt::cli::AddHelpWord(fault);
    // Arms (or clears) through fn and says so.
    auto change = [](void (*fn)(ContactReaderFaults&), const char* said) {
        return [fn, said] {
            ContactReaderStation station;
            ContactReaderFaults f = station.faults();
            fn(f);
            station.setFaults(f);
            std::cout << said << "\n";
            return 0;
        };
    };
    vt::tool::Action(fault, "silent", "the reader does not answer",
                     change([](ContactReaderFaults& f) { f.silent = true; }, "fault armed"));
    vt::tool::Action(fault, "read-fail-after", "N more card reads succeed, then every read fails",
                     change([](ContactReaderFaults& f) { f.readsBeforeFailure = args.count; }, "fault armed"))
        ->add_option("N", args.count)
        ->required()
        ->check(vt::cli::Between(0, 1000000));
    vt::tool::Action(fault, "write-fail", "every write fails",
                     change([](ContactReaderFaults& f) { f.writesFail = true; }, "fault armed"));
    vt::tool::Action(fault, "clear", "clear every fault", change([](ContactReaderFaults& f) { f = {}; }, "faults cleared"));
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

void addContact(CLI::App& vtsim) {
    CLI::App* contact = vt::tool::Group(vtsim, "contact",
                                        "the contact reader and its SLE4442 card: put, remove, dump, decode, faults");
    vt::tool::Action(contact, "status", "the reader's port, its card, beeps and faults",
                     [] { return status(ContactReaderStation()); });
    vt::tool::AddPlacementCommands<ContactReaderStation>(
        contact, "contact reader", "card taken out of the reader",
        "the serial port the reader hangs on: a number (1 = COM1) or a device node");
    addPut(contact);
    CLI::App* dump = vt::tool::Action(contact, "dump",
                                      "the card's memory (SLE4442: 256 bytes; 24C64: give FROM and LENGTH), the\n"
                                      "write-protected bytes and the PSC attempts left; never the PSC",
                                      [] { return ::dump(ContactReaderStation()); });
    dump->add_option("FROM", args.from, "the first address (24C64)")->check(vt::cli::Between(0, 8191));
    dump->add_option("LENGTH", args.length, "how many bytes (24C64)")->check(vt::cli::Between(1, 8192));
    vt::tool::Action(contact, "decode", "the record at addresses 32-59 as ReadCard would report it",
                     [] { return decode(ContactReaderStation()); });
    addFaults(contact);
}

vt::tool::Registrar reg{"contact", &addContact};

}  // namespace
