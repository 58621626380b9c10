// vtsim onewire: the 1-Wire port adapter of the simulated workstation and the
// touch-memory key held to it.
#include <iostream>

#include "cards/protection.h"
#include "blank_cards.h"
#include "simulated/onewire/onewire_station.h"
#include "tool_support.h"
#include "simulated/workstation/hex_bytes.h"

namespace {

using vt::dev::OneWireStation;

// The arguments of the commands, filled by the command line.
struct Arguments {
    int port = 0;
    int type = 1;
    std::string serial, rom;
    std::string family = "01";
    int bit = 0;
} args;

int put() {
    auto serial = vt::dev::FromHex(args.serial);  // both checked by the arguments' validators
    const uint8_t family = (*vt::dev::FromHex(args.family))[0];
    std::array<uint8_t, 6> s{};
    std::copy(serial->begin(), serial->end(), s.begin());
    vt::dev::RomNumber rom = vt::MakeRomNumber(family, s);
    OneWireStation().touchKey(rom);
    std::cout << "key " << vt::dev::ToHex(rom) << " held to the adapter\n";
    return 0;
}

int putRom() {
    auto rom = vt::dev::FromHex(args.rom);  // checked by the argument's validator
    vt::dev::RomNumber number{};
    std::copy(rom->begin(), rom->end(), number.begin());
    OneWireStation().touchKey(number);
    std::cout << "key " << vt::dev::ToHex(number) << " held to the adapter\n";
    return 0;
}

int status(const OneWireStation& station) {
    auto doc = vt::dev::DeviceFolder().read(OneWireStation::kDocument);
    auto adapter = doc.value("adapter", nlohmann::json());
    std::cout << "adapter  "
              << (adapter.is_object() ? "port " + std::to_string(adapter.value("port", 0)) + ", type " +
                                            std::to_string(adapter.value("type", 0))
                                      : std::string("not attached"))
              << "\n";
    auto key = station.key();
    std::cout << "key      ";
    if (key)
        std::cout << vt::dev::ToHex(*key) << (vt::Crc8Maxim(key->data(), 7) == (*key)[7] ? " (CRC-8 holds)" : " (CRC-8 wrong)")
                  << "\n";
    else
        std::cout << "none\n";
    std::cout << "reads    " << station.romReads() << "\n";
    auto bit = station.corruptBit();
    std::cout << "faults   " << (bit ? "corrupt-bit " + std::to_string(*bit) : std::string("none")) << "\n";
    return 0;
}

void addOneWire(CLI::App& vtsim) {
    CLI::App* onewire =
        vt::tool::Group(vtsim, "onewire", "the 1-Wire adapter and its touch-memory key: put, remove, faults");
    vt::tool::Action(onewire, "status", "the adapter, the key held to it, reads and faults",
                     [] { return status(OneWireStation()); });
    CLI::App* attach = vt::tool::Action(onewire, "attach", "attach the adapter", [] {
        OneWireStation().attachAdapter(args.port, args.type);
        std::cout << "1-Wire adapter attached on port " << args.port << ", type " << args.type << "\n";
        return 0;
    });
    attach->add_option("PORT", args.port, "the adapter's 1-Wire port number")->required()->check(vt::cli::Between(0, 32767));
    attach->add_option("TYPE", args.type, "its port type (type 1 by default, the type TM_ReadSn asks for)")
        ->check(vt::cli::Between(0, 32767));
    vt::tool::Action(onewire, "detach", "take the adapter away", [] {
        OneWireStation().detachAdapter();
        std::cout << "1-Wire adapter detached\n";
        return 0;
    });
    CLI::App* put = vt::tool::Action(onewire, "put", "hold a key to the adapter", [] { return ::put(); });
    put->add_option("SERIAL", args.serial,
                    "the key's six serial bytes, 12 hexadecimal digits, least significant byte\n"
                    "first; the CRC-8 is computed")
        ->required()
        ->check(vt::tool::HexBytes(6, "a serial of 12 hexadecimal digits"));
    put->add_option("--family", args.family, "the family code (default 01)")
        ->check(vt::tool::HexBytes(1, "a family code of 2 hexadecimal digits"));
    vt::tool::Action(onewire, "put-rom", "hold a key with all eight bytes given to the adapter", [] { return putRom(); })
        ->add_option("ROM", args.rom, "all eight bytes as sent (16 hexadecimal digits), a wrong CRC-8 included")
        ->required()
        ->check(vt::tool::HexBytes(8, "a number of 16 hexadecimal digits"));
    vt::tool::Action(onewire, "remove", "take the key away", [] {
        OneWireStation().removeKey();
        std::cout << "key taken away\n";
        return 0;
    });
    CLI::App* fault = onewire->add_subcommand("fault", "arm a fault, or clear it");
    fault->require_subcommand(1);
    vt::cli::AddHelpWord(fault);
    vt::tool::Action(fault, "corrupt-bit", "the next read of the number delivers bit N (in sending order) inverted", [] {
        OneWireStation().armCorruptBit(args.bit);
        std::cout << "fault armed\n";
        return 0;
    })->add_option("N", args.bit)->required()->check(vt::cli::Between(0, 63));
    vt::tool::Action(fault, "clear", "clear the fault", [] {
        OneWireStation().armCorruptBit(std::nullopt);
        std::cout << "faults cleared\n";
        return 0;
    });
}

vt::tool::Registrar reg{"onewire", &addOneWire};

}  // namespace
