// vtsim m1eeprom: the EEPROM behind the Mifare lock device's M1 port.
#include <iomanip>
#include <iostream>
#include <span>

#include "lockdev/lock_device_station.h"
#include "command.h"
#include "tool_support.h"
#include "workstation/hex_bytes.h"

namespace {

using vt::dev::M1Eeprom;
using vt::dev::M1EepromStation;

constexpr const char* kUsage =
    "usage: vtsim m1eeprom status\n"
    "       vtsim m1eeprom attach <port> [--fill XX] | detach\n"
    "       vtsim m1eeprom show [DEVICE]\n"
    "       vtsim m1eeprom fault stop DEVICE ADDRESS | clear\n"
    "\n"
    "  <port>     the serial port of the Mifare lock device (the session port)\n"
    "  --fill XX  the EEPROM's contents when attached (hexadecimal byte, default FF)\n"
    "  DEVICE     a device select byte: A2, A4, ... AE (hexadecimal); show prints every\n"
    "             device when none is given\n"
    "  stop       the EEPROM stops answering once a write reaches DEVICE at ADDRESS\n"
    "             (hexadecimal), and for every later position\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

int fail(const std::string& message, int status = 2) {
    std::cerr << "vtsim m1eeprom: " << message << "\n";
    return status;
}

std::optional<uint8_t> hexByte(const std::string& text) {
    auto b = vt::dev::FromHex(text);
    if (!b || b->size() != 1) return std::nullopt;
    return (*b)[0];
}

void showDevice(const M1Eeprom& e, uint8_t device) {
    std::cout << "device " << vt::dev::ToHex(std::array<uint8_t, 1>{device}) << "\n";
    const auto& d = e.device(device);
    for (std::size_t row = 0; row < d.size(); row += 16)
        std::cout << "  " << vt::dev::ToHex(std::array<uint8_t, 1>{static_cast<uint8_t>(row)}) << "  "
                  << vt::dev::ToHex(std::span(d).subspan(row, 16)) << "\n";
}

int runM1Eeprom(const vt::tool::Args& args) {
    if (args.empty() || args[0] == "help") return usage();
    M1EepromStation station;
    const std::string& cmd = args[0];
    if (cmd == "status" && args.size() == 1) {
        auto port = station.port();
        std::cout << "lock device  " << (port ? "on port " + vt::tool::PortText(*port) : std::string("not attached"))
                  << "\n";
        std::cout << "writes       " << station.writeAttempts() << "\n";
        auto stop = station.stop();
        std::cout << "faults       "
                  << (stop ? "stop at device " + vt::dev::ToHex(std::array<uint8_t, 1>{stop->device}) + ", address " + vt::dev::ToHex(std::array<uint8_t, 1>{stop->address})
                           : std::string("none"))
                  << "\n";
        return 0;
    }
    if (cmd == "attach" && (args.size() == 2 || (args.size() == 4 && args[2] == "--fill"))) {
        auto port = vt::tool::ParsePort(args[1]);
        if (!port) return fail(vt::tool::NotAPortText(args[1]));
        M1Eeprom eeprom;
        if (args.size() == 4) {
            auto fill = hexByte(args[3]);
            if (!fill) return usage();
            eeprom.fill(*fill);
        }
        station.attach(*port, eeprom);
        std::cout << "lock device EEPROM attached on port " << vt::tool::PortText(*port) << "\n";
        return 0;
    }
    if (cmd == "detach" && args.size() == 1) {
        station.detach();
        std::cout << "lock device EEPROM detached\n";
        return 0;
    }
    if (cmd == "show" && args.size() <= 2) {
        auto eeprom = station.eeprom();
        if (!eeprom) return fail("no lock device EEPROM attached", 1);
        if (args.size() == 2) {
            auto device = hexByte(args[1]);
            if (!device || !M1Eeprom::validDevice(*device)) return fail("devices are A2, A4, ... AE");
            showDevice(*eeprom, *device);
            return 0;
        }
        for (int d = M1Eeprom::kFirstDevice; d <= M1Eeprom::kLastDevice; d += 2) showDevice(*eeprom, static_cast<uint8_t>(d));
        return 0;
    }
    if (cmd == "fault" && args.size() == 4 && args[1] == "stop") {
        auto device = hexByte(args[2]);
        auto address = hexByte(args[3]);
        if (!device || !address || !M1Eeprom::validDevice(*device)) return usage();
        station.setStop(vt::dev::EepromStop{*device, *address});
        std::cout << "fault armed\n";
        return 0;
    }
    if (cmd == "fault" && args.size() == 2 && args[1] == "clear") {
        station.setStop(std::nullopt);
        std::cout << "faults cleared\n";
        return 0;
    }
    return usage();
}

vt::tool::Registrar reg{"m1eeprom", "the EEPROM behind the Mifare lock device's M1 port: show, faults", &runM1Eeprom};

}  // namespace
