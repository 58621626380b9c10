// vtsim m1eeprom: the EEPROM behind the Mifare lock device's M1 port.
#include <iomanip>
#include <iostream>
#include <span>

#include "simulated/lockdev/lock_device_station.h"
#include "tool_support.h"
#include "simulated/workstation/hex_bytes.h"

namespace {

using vt::dev::M1Eeprom;
using vt::dev::M1EepromStation;

int fail(const std::string& message, int status = 2) {
    std::cerr << "vtsim m1eeprom: " << message << "\n";
    return status;
}

uint8_t hexByte(const std::string& text) { return (*vt::dev::FromHex(text))[0]; }  // checked by the validator

// The arguments of the commands, filled by the command line.
struct Arguments {
    int port = 0;
    std::string fill = "FF";
    std::optional<std::string> device;
    std::string address;
} args;

// A device select byte of the EEPROM: A2, A4, ... AE.
CLI::Validator deviceSelect() {
    return CLI::Validator(
        [](std::string& text) {
            auto b = vt::dev::FromHex(text);
            return b && b->size() == 1 && M1Eeprom::validDevice((*b)[0]) ? std::string()
                                                                          : "\"" + text + "\": devices are A2, A4, ... AE";
        },
        "", "device");
}

void showDevice(const M1Eeprom& e, uint8_t device) {
    std::cout << "device " << vt::dev::ToHex(std::array<uint8_t, 1>{device}) << "\n";
    const auto& d = e.device(device);
    for (std::size_t row = 0; row < d.size(); row += 16)
        std::cout << "  " << vt::dev::ToHex(std::array<uint8_t, 1>{static_cast<uint8_t>(row)}) << "  "
                  << vt::dev::ToHex(std::span(d).subspan(row, 16)) << "\n";
}

void addM1Eeprom(CLI::App& vtsim) {
    CLI::App* m1 = vt::tool::Group(vtsim, "m1eeprom", "the EEPROM behind the Mifare lock device's M1 port: show, faults");
    vt::tool::Action(m1, "status", "the lock device's port, the writes it received, its fault", [] {
        M1EepromStation station;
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
    });
    CLI::App* attach = vt::tool::Action(m1, "attach", "attach the lock device with its EEPROM", [] {
        M1Eeprom eeprom;
        eeprom.fill(hexByte(args.fill));
        M1EepromStation().attach(args.port, eeprom);
        std::cout << "lock device EEPROM attached on port " << vt::tool::PortText(args.port) << "\n";
        return 0;
    });
    attach->add_option("PORT", args.port, "the serial port of the Mifare lock device (the session port)")
        ->required()
        ->transform(vt::tool::SerialPort());
    attach->add_option("--fill", args.fill, "the EEPROM's contents when attached (hexadecimal byte, default FF)")
        ->check(vt::tool::HexBytes(1, "a byte of 2 hexadecimal digits"));
    vt::tool::Action(m1, "detach", "take the lock device away", [] {
        M1EepromStation().detach();
        std::cout << "lock device EEPROM detached\n";
        return 0;
    });
    vt::tool::Action(m1, "show", "the EEPROM's contents", [] {
        auto eeprom = M1EepromStation().eeprom();
        if (!eeprom) return fail("no lock device EEPROM attached", 1);
        if (args.device) {
            showDevice(*eeprom, hexByte(*args.device));
            return 0;
        }
        for (int d = M1Eeprom::kFirstDevice; d <= M1Eeprom::kLastDevice; d += 2) showDevice(*eeprom, static_cast<uint8_t>(d));
        return 0;
    })->add_option("DEVICE", args.device, "a device select byte: A2, A4, ... AE (hexadecimal); every device when none is given")
        ->check(deviceSelect());
    CLI::App* fault = m1->add_subcommand("fault", "arm the fault, or clear it");
    fault->require_subcommand(1);
    vt::cli::AddHelpWord(fault);
    CLI::App* stop = vt::tool::Action(fault, "stop",
                                      "the EEPROM stops answering once a write reaches DEVICE at ADDRESS, and for\n"
                                      "every later position",
                                      [] {
                                          M1EepromStation().setStop(vt::dev::EepromStop{hexByte(*args.device), hexByte(args.address)});
                                          std::cout << "fault armed\n";
                                          return 0;
                                      });
    stop->add_option("DEVICE", args.device, "a device select byte: A2, A4, ... AE")->required()->check(deviceSelect());
    stop->add_option("ADDRESS", args.address, "the address (hexadecimal)")
        ->required()
        ->check(vt::tool::HexBytes(1, "an address of 2 hexadecimal digits"));
    vt::tool::Action(fault, "clear", "clear the fault", [] {
        M1EepromStation().setStop(std::nullopt);
        std::cout << "faults cleared\n";
        return 0;
    });
}

vt::tool::Registrar reg{"m1eeprom", &addM1Eeprom};

}  // namespace
