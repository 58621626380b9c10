// vtsim onewire: the 1-Wire port adapter of the simulated workstation and the
// touch-memory key held to it.
#include <iostream>

#include "cards/protection.h"
#include "drivers/blank_cards.h"
#include "onewire/onewire_station.h"
#include "command.h"
#include "tool_support.h"
#include "workstation/hex_bytes.h"

namespace {

using vt::dev::OneWireStation;

constexpr const char* kUsage =
    "usage: vtsim onewire status\n"
    "       vtsim onewire attach PORT [TYPE] | detach\n"
    "       vtsim onewire put SERIAL [--family FF] | put-rom ROM\n"
    "       vtsim onewire remove\n"
    "       vtsim onewire fault corrupt-bit N | clear\n"
    "\n"
    "  PORT, TYPE the adapter's 1-Wire port number and port type (type 1 by default,\n"
    "             the type TM_ReadSn asks for)\n"
    "  SERIAL     the key's six serial bytes, 12 hexadecimal digits, least significant\n"
    "             byte first; the family code defaults to 01 and the CRC-8 is computed\n"
    "  ROM        all eight bytes as sent (16 hexadecimal digits), a wrong CRC-8 included\n"
    "  fault      corrupt-bit N: the next read of the number delivers bit N (0-63, in\n"
    "             sending order) inverted\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

int fail(const std::string& message, int status = 2) {
    std::cerr << "vtsim onewire: " << message << "\n";
    return status;
}

int put(const OneWireStation& station, const vt::tool::Args& args) {
    if (args[0] == "put-rom") {
        if (args.size() != 2) return usage();
        auto rom = vt::dev::FromHex(args[1]);
        if (!rom || rom->size() != 8) return fail("\"" + args[1] + "\" is not a number of 16 hexadecimal digits");
        vt::dev::RomNumber number{};
        std::copy(rom->begin(), rom->end(), number.begin());
        station.touchKey(number);
        std::cout << "key " << vt::dev::ToHex(number) << " held to the adapter\n";
        return 0;
    }
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--family")) return usage();
    auto serial = vt::dev::FromHex(args[1]);
    if (!serial || serial->size() != 6) return fail("\"" + args[1] + "\" is not a serial of 12 hexadecimal digits");
    uint8_t family = 0x01;
    if (args.size() == 4) {
        auto f = vt::dev::FromHex(args[3]);
        if (!f || f->size() != 1) return fail("\"" + args[3] + "\" is not a family code of 2 hexadecimal digits");
        family = (*f)[0];
    }
    std::array<uint8_t, 6> s{};
    std::copy(serial->begin(), serial->end(), s.begin());
    vt::dev::RomNumber rom = vt::MakeRomNumber(family, s);
    station.touchKey(rom);
    std::cout << "key " << vt::dev::ToHex(rom) << " held to the adapter\n";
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

int runOneWire(const vt::tool::Args& args) {
    if (args.empty() || args[0] == "help") return usage();
    OneWireStation station;
    const std::string& cmd = args[0];
    if (cmd == "status" && args.size() == 1) return status(station);
    if (cmd == "attach" && (args.size() == 2 || args.size() == 3)) {
        auto port = vt::tool::ParseInt(args[1], 0, 32767);
        auto type = args.size() == 3 ? vt::tool::ParseInt(args[2], 0, 32767) : std::optional<int>(1);
        if (!port || !type) return usage();
        station.attachAdapter(*port, *type);
        std::cout << "1-Wire adapter attached on port " << *port << ", type " << *type << "\n";
        return 0;
    }
    if (cmd == "detach" && args.size() == 1) {
        station.detachAdapter();
        std::cout << "1-Wire adapter detached\n";
        return 0;
    }
    if ((cmd == "put" || cmd == "put-rom") && args.size() >= 2) return put(station, args);
    if (cmd == "remove" && args.size() == 1) {
        station.removeKey();
        std::cout << "key taken away\n";
        return 0;
    }
    if (cmd == "fault" && args.size() == 3 && args[1] == "corrupt-bit") {
        auto bit = vt::tool::ParseInt(args[2], 0, 63);
        if (!bit) return usage();
        station.armCorruptBit(bit);
        std::cout << "fault armed\n";
        return 0;
    }
    if (cmd == "fault" && args.size() == 2 && args[1] == "clear") {
        station.armCorruptBit(std::nullopt);
        std::cout << "faults cleared\n";
        return 0;
    }
    return usage();
}

vt::tool::Registrar reg{"onewire", "the 1-Wire adapter and its touch-memory key: put, remove, faults", &runOneWire};

}  // namespace
