// The simulated vendor libraries over the device folder: what only the open
// device knows (port, PSC state, the 1-Wire conversation) and the armed faults.
// Each test is a script of vendor calls, with the exact result every call gives.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <vector>

#include "simulated/contact/contact_reader_station.h"
#include "simulated/contact/simulated_contact_reader.h"
#include "support/scratch_dir.h"
#include "simulated/lockdev/lock_device_station.h"
#include "simulated/lockdev/simulated_lock_device.h"
#include "simulated/onewire/onewire_station.h"
#include "simulated/onewire/simulated_onewire.h"

namespace {

using namespace vt::dev;
using Contact = SimulatedContactReader;
using LockDev = SimulatedLockDevice;

// The vendor libraries' own answers besides the failure codes of the simulated
// libraries (Contact::k*, LockDev::k*).
constexpr int kDone = 0;          // the contact reader, InitCommDev, Command57, the ports' closing
constexpr int kNoReader = 0;      // ic_init: no handle
constexpr int kOpened = 1;        // ic_init gave a handle (the handle itself is the library's)
constexpr int kAnswered = 1;      // T57_GetRdVer, M1_WrA1208EEP, TMSetup, TMEndSession
constexpr int kPresence = 1;      // TMTouchReset: a device answered the reset
constexpr int kNoPresence = 0;    // TMTouchReset: nobody on the line
constexpr int kNoSession = 0;     // TMExtendedStartSession: no adapter
constexpr int kPlainBaud = 19200; // a speed the contact reader does not talk at

// The vendor libraries number ports from 0 (COM1); the stations by COM number.
constexpr int16_t PortIndex(int com) { return static_cast<int16_t>(com - 1); }

// One call of a script and the result it must give.
struct Step {
    const char* call;
    std::function<int()> run;
    int result;
};

void RunScript(const std::vector<Step>& script) {
    for (const Step& step : script) EXPECT_EQ(step.run(), step.result) << step.call;
}

class SimulatedBackends : public vt::test::DeviceFolderFixture {};

const Sle4442::Psc kPsc{0x0A, 0x0B, 0x0C};
const Sle4442::Psc kWrongPsc{0x0A, 0x0B, 0x0D};

// --- the contact reader ---------------------------------------------------------

TEST_F(SimulatedBackends, TheContactReaderAnswersOnlyOnItsPortAndSpeed) {
    ContactReaderStation station;
    station.attach(3);
    Contact lib;
    int32_t h = 0;
    int16_t status = -1;
    ContactReaderFaults silent;
    silent.silent = true;
    RunScript({
        {"ic_init on COM1", [&] { return lib.ic_init(PortIndex(1), Contact::kBaud); }, kNoReader},
        {"ic_init on COM3 at another speed", [&] { return lib.ic_init(PortIndex(3), kPlainBaud); }, kNoReader},
        {"ic_init on COM3",
         [&] {
             h = lib.ic_init(PortIndex(3), Contact::kBaud);
             return h != kNoReader ? kOpened : kNoReader;
         },
         kOpened},
        {"ic_init on COM3 while it is held", [&] { return lib.ic_init(PortIndex(3), Contact::kBaud); }, kNoReader},
        {"get_status without a card", [&] { return lib.get_status(h, &status); }, kDone},
        {"the status it gave", [&] { return status; }, 0},
        {"get_status of a silent reader",
         [&] {
             station.setFaults(silent);
             return lib.get_status(h, &status);
         },
         Contact::kNoAnswer},
        {"ic_exit", [&] { return lib.ic_exit(h); }, kDone},
        {"ic_exit of a closed handle", [&] { return lib.ic_exit(h); }, Contact::kNoAnswer},
    });
    EXPECT_EQ(lib.openReaders(), 0u);
}

TEST_F(SimulatedBackends, TheContactReaderRefusesWhatTheCardCannotDo) {
    ContactReaderStation station;
    station.attach(1);
    Contact lib;
    const int32_t h = lib.ic_init(PortIndex(1), Contact::kBaud);
    ASSERT_NE(h, kNoReader);
    std::array<uint8_t, 32> buffer{};
    Sle4442 card;
    card.setPsc(kPsc);
    RunScript({
        {"srd_4442 without a card", [&] { return lib.srd_4442(h, 32, 32, buffer.data()); }, Contact::kNoCard},
        {"csc_4442 without a card", [&] { return lib.csc_4442(h, 3, kPsc.data()); }, Contact::kNoCard},
        {"swr_4442 without a card", [&] { return lib.swr_4442(h, 32, 1, buffer.data()); }, Contact::kNoCard},
        {"srd_4442 beyond the main memory",
         [&] {
             station.insert(card);
             return lib.srd_4442(h, 250, 32, buffer.data());
         },
         Contact::kBadAddress},
        {"srd_4442 at a negative address", [&] { return lib.srd_4442(h, -1, 1, buffer.data()); }, Contact::kBadAddress},
        {"csc_4442 with two bytes", [&] { return lib.csc_4442(h, 2, kPsc.data()); }, Contact::kBadAddress},
        {"swr_4442 before a PSC", [&] { return lib.swr_4442(h, 32, 1, buffer.data()); }, Contact::kCardRefused},
        {"csc_4442 with a wrong PSC", [&] { return lib.csc_4442(h, 3, kWrongPsc.data()); }, Contact::kCardRefused},
        {"csc_4442 with its PSC", [&] { return lib.csc_4442(h, 3, kPsc.data()); }, kDone},
        {"swr_4442 beyond the main memory", [&] { return lib.swr_4442(h, 250, 32, buffer.data()); }, Contact::kBadAddress},
        {"ic_exit", [&] { return lib.ic_exit(h); }, kDone},
    });
}

TEST_F(SimulatedBackends, TheAcceptedPscLastsWhileTheSameCardStaysPowered) {
    ContactReaderStation station;
    station.attach(1);
    Sle4442 card;
    card.setPsc(kPsc);
    station.insert(card);
    Contact lib;
    const std::array<uint8_t, 1> data{0x55};
    int32_t h = lib.ic_init(PortIndex(1), Contact::kBaud);
    ASSERT_NE(h, kNoReader);
    auto write = [&] { return lib.swr_4442(h, 40, 1, data.data()); };
    RunScript({
        {"swr_4442 before the PSC", write, Contact::kCardRefused},
        {"csc_4442 with its PSC", [&] { return lib.csc_4442(h, 3, kPsc.data()); }, kDone},
        {"swr_4442 after it", write, kDone},
        {"the byte written", [&] { return int{station.sle4442()->at(40)}; }, 0x55},
        {"swr_4442 after the same card was taken out and put back",
         [&] {
             station.insert(card);
             return write();
         },
         Contact::kCardRefused},
        {"ic_exit", [&] { return lib.ic_exit(h); }, kDone},
        {"swr_4442 after a new ic_init, which powers the card afresh",
         [&] {
             h = lib.ic_init(PortIndex(1), Contact::kBaud);
             return write();
         },
         Contact::kCardRefused},
        {"ic_exit", [&] { return lib.ic_exit(h); }, kDone},
    });
}

TEST_F(SimulatedBackends, ArmedContactFaultsFailReadsAfterACountAndEveryWrite) {
    ContactReaderStation station;
    station.attach(1);
    Sle4442 card;
    card.setPsc(kPsc);
    station.insert(card);
    ContactReaderFaults faults;
    faults.readsBeforeFailure = 1;
    faults.writesFail = true;
    station.setFaults(faults);
    Contact lib;
    const int32_t h = lib.ic_init(PortIndex(1), Contact::kBaud);
    ASSERT_NE(h, kNoReader);
    std::array<uint8_t, 32> buffer{};
    RunScript({
        {"srd_4442, the read allowed", [&] { return lib.srd_4442(h, 32, 32, buffer.data()); }, kDone},
        {"srd_4442 after it", [&] { return lib.srd_4442(h, 32, 32, buffer.data()); }, Contact::kCardFailed},
        {"csc_4442 with its PSC", [&] { return lib.csc_4442(h, 3, kPsc.data()); }, kDone},
        {"swr_4442", [&] { return lib.swr_4442(h, 32, 28, buffer.data()); }, Contact::kCardFailed},
        {"the byte not written", [&] { return int{station.sle4442()->at(32)}; }, 0xFF},
        {"ic_exit", [&] { return lib.ic_exit(h); }, kDone},
    });
}

// --- the lock device: TEMIC encoder and the Mifare lock device's EEPROM --------

TEST_F(SimulatedBackends, TheTemicReaderAnswersOnlyOnItsPort) {
    TemicEncoderStation station;
    station.attach(4);
    LockDev lib;
    std::array<uint8_t, 16> version{};
    TemicEncoderFaults busy;
    busy.portBusy = true;
    RunScript({
        {"InitCommDev on COM1", [&] { return lib.InitCommDev(PortIndex(1)); }, kDone},
        {"InitCommDev while a port is open", [&] { return lib.InitCommDev(PortIndex(1)); }, LockDev::kPortInUse},
        {"T57_GetRdVer with nothing on COM1", [&] { return lib.T57_GetRdVer(version.data()); }, LockDev::kNoDevice},
        {"CloseCommDev", [&] { return lib.CloseCommDev(1); }, kDone},
        {"InitCommDev on COM4", [&] { return lib.InitCommDev(PortIndex(4)); }, kDone},
        {"T57_GetRdVer", [&] { return lib.T57_GetRdVer(version.data()); }, kAnswered},
        {"CloseCommDev", [&] { return lib.CloseCommDev(4); }, kDone},
        {"InitCommDev on COM4 held by another program",
         [&] {
             station.setFaults(busy);
             return lib.InitCommDev(PortIndex(4));
         },
         LockDev::kPortInUse},
    });
    EXPECT_FALSE(lib.anyPortOpen());
}

TEST_F(SimulatedBackends, Command57AnswersPerCardAndArgument) {
    TemicEncoderStation station;
    station.attach(1);
    LockDev lib;
    const std::array<uint8_t, 4> pw{};
    std::array<uint8_t, 4> data{};
    auto command = [&](int16_t page, int16_t mode, int16_t block, int16_t lockBit = 0) {
        return [&lib, &pw, &data, page, mode, block, lockBit] {
            return lib.Command57(page, 0, pw.data(), lockBit, mode, block, data.data());
        };
    };
    RunScript({
        {"Command57 with no port open", command(0, kCommand57Read, 1), LockDev::kCmdNoEncoder},
        {"InitCommDev on COM1", [&] { return lib.InitCommDev(PortIndex(1)); }, kDone},
        {"Command57 read without a card", command(0, kCommand57Read, 1), LockDev::kCmdNoCard},
        {"Command57 write without a card", command(0, kCommand57Write, 1), LockDev::kCmdNoCard},
        {"Command57 read of block 1",
         [&] {
             station.put(T5557());
             return command(0, kCommand57Read, 1)();
         },
         kDone},
        {"Command57 write of block 1", command(0, kCommand57Write, 1), kDone},
        {"Command57 write locking block 3", command(0, kCommand57Write, 3, 1), kDone},
        {"Command57 write of the locked block 3", command(0, kCommand57Write, 3), LockDev::kCmdNotWritten},
        {"Command57 on page 1", command(1, kCommand57Read, 1), LockDev::kCmdBadArgs},
        {"Command57 of block 8", command(0, kCommand57Read, T5557::kBlocks), LockDev::kCmdBadArgs},
        {"Command57 in mode 1", command(0, 1, 1), LockDev::kCmdBadArgs},
        {"CloseCommDev", [&] { return lib.CloseCommDev(1); }, kDone},
    });
}

TEST_F(SimulatedBackends, AWeakT5557WriteStoresOneBitWrongOnce) {
    TemicEncoderStation station;
    station.attach(1);
    station.put(T5557());
    TemicEncoderFaults weak;
    weak.weakWriteBlock = 2;
    station.setFaults(weak);
    LockDev lib;
    const std::array<uint8_t, 4> pw{};
    std::array<uint8_t, 4> data{0x10, 0x20, 0x30, 0x40}, back{};
    auto write = [&] { return lib.Command57(0, 0, pw.data(), 0, kCommand57Write, 2, data.data()); };
    auto read = [&] { return lib.Command57(0, 0, pw.data(), 0, kCommand57Read, 2, back.data()); };
    ASSERT_EQ(lib.InitCommDev(PortIndex(1)), kDone);
    RunScript({{"Command57 write of block 2", write, kDone}, {"Command57 read of block 2", read, kDone}});
    EXPECT_EQ(back, (std::array<uint8_t, 4>{0x11, 0x20, 0x30, 0x40}));
    RunScript({{"Command57 write of block 2 again", write, kDone}, {"Command57 read of block 2", read, kDone}});
    EXPECT_EQ(back, data);
    EXPECT_EQ(lib.CloseCommDev(1), kDone);
}

TEST_F(SimulatedBackends, TheEepromStopsAnsweringFromTheArmedPositionOn) {
    M1EepromStation station;
    station.attach(2);
    station.setStop(EepromStop{0xA4, 0x30});
    LockDev lib;
    const std::array<uint8_t, 16> zeros{};
    auto write = [&](uint8_t device, uint8_t address) {
        return [&lib, &zeros, device, address] { return lib.M1_WrA1208EEP(device, address, 16, zeros.data()); };
    };
    RunScript({
        {"M1_WrA1208EEP with no port open", write(0xA2, 0x00), LockDev::kNoDevice},
        {"M1_OpenCommPort on COM2", [&] { return lib.M1_OpenCommPort(2); }, kDone},
        {"M1_WrA1208EEP before the stop", write(0xA4, 0x20), kAnswered},
        {"M1_WrA1208EEP at the stop", write(0xA4, 0x30), LockDev::kEepromNoAnswer},
        {"M1_WrA1208EEP beyond it", write(0xA6, 0x00), LockDev::kEepromNoAnswer},
        {"M1_CloseCommPort", [&] { return lib.M1_CloseCommPort(); }, kDone},
    });
    EXPECT_EQ(station.eeprom()->device(0xA4)[0x2F], 0);
    EXPECT_EQ(station.eeprom()->device(0xA4)[0x30], 0xFF);
}

// --- the 1-Wire adapter and its key --------------------------------------------

class OneWire : public SimulatedBackends {
protected:
    void SetUp() override {
        SimulatedBackends::SetUp();
        station().attachAdapter(1);
        station().touchKey(kRom);
    }
    // One Read ROM exchange, as the master sees it: the command, then eight bytes
    // of the given time slots.
    RomNumber readRom(SimulatedOneWire& lib, uint8_t command = kReadRomCommand, uint8_t slots = kReadTimeSlots) {
        int32_t h = lib.TMExtendedStartSession(1, 1, nullptr);
        EXPECT_GT(h, kNoSession);
        EXPECT_EQ(lib.TMSetup(h), kAnswered);
        EXPECT_EQ(lib.TMTouchReset(h), kPresence);
        EXPECT_EQ(lib.TMTouchByte(h, command), command);
        RomNumber rom{};
        for (auto& b : rom) b = static_cast<uint8_t>(lib.TMTouchByte(h, slots));
        EXPECT_EQ(lib.TMEndSession(h), kAnswered);
        return rom;
    }
    static constexpr RomNumber kRom{0x01, 0x5A, 0x3C, 0x00, 0x11, 0x22, 0x00, 0x9E};
    static OneWireStation station() { return OneWireStation(); }
};

TEST_F(OneWire, AKeySendsItsNumberAfterReadRomOnTheWiredAndLine) {
    SimulatedOneWire lib;
    struct Case {
        const char* what;
        uint8_t command, slots;
        RomNumber received;
    };
    const Case cases[] = {
        {"Read ROM, every slot a read slot", kReadRomCommand, kReadTimeSlots, kRom},
        {"the first keys' Read ROM", kReadRomCommandOld, kReadTimeSlots, kRom},
        {"Read ROM, the high slots written 0", kReadRomCommand, 0x0F,
         RomNumber{0x01, 0x0A, 0x0C, 0x00, 0x01, 0x02, 0x00, 0x0E}},
    };
    for (const Case& c : cases) EXPECT_EQ(readRom(lib, c.command, c.slots), c.received) << c.what;
    EXPECT_EQ(station().romReads(), 3);
    EXPECT_EQ(lib.openSessions(), 0u);
}

TEST_F(OneWire, ACorruptedBitSpoilsOneReadOnly) {
    SimulatedOneWire lib;
    station().armCorruptBit(9);  // byte 1, bit 1
    RomNumber spoiled = kRom;
    spoiled[1] ^= 0x02;
    EXPECT_EQ(readRom(lib), spoiled);
    EXPECT_EQ(readRom(lib), kRom);
}

TEST_F(OneWire, NoKeyNoPresenceAndNoAdapterNoSession) {
    SimulatedOneWire lib;
    station().removeKey();
    int32_t h = lib.TMExtendedStartSession(1, 1, nullptr);
    ASSERT_GT(h, kNoSession);
    RunScript({
        {"TMTouchReset with no key", [&] { return lib.TMTouchReset(h); }, kNoPresence},
        {"TMTouchByte of read slots, nobody pulling the line low", [&] { return lib.TMTouchByte(h, kReadTimeSlots); },
         kReadTimeSlots},
        {"TMEndSession", [&] { return lib.TMEndSession(h); }, kAnswered},
        {"TMExtendedStartSession on port 2, no adapter", [&] { return lib.TMExtendedStartSession(2, 1, nullptr); },
         kNoSession},
    });
}

// --- a damaged device document ---------------------------------------------------

TEST_F(SimulatedBackends, ADamagedDocumentMakesTheDeviceSilentInsteadOfThrowing) {
    ContactReaderStation().attach(1);
    TemicEncoderStation().attach(1);
    Contact contact;
    LockDev lockDevice;
    const int32_t h = contact.ic_init(PortIndex(1), Contact::kBaud);
    ASSERT_NE(h, kNoReader);
    ASSERT_EQ(lockDevice.InitCommDev(PortIndex(1)), kDone);
    for (const char* name : {"contact_reader.json", "temic_encoder.json"})
        std::ofstream(DefaultDeviceFolderPath() / name) << "{ not json";
    int16_t status = 0;
    std::array<uint8_t, 16> version{};
    RunScript({
        {"get_status", [&] { return contact.get_status(h, &status); }, Contact::kNoAnswer},
        {"T57_GetRdVer", [&] { return lockDevice.T57_GetRdVer(version.data()); }, LockDev::kNoDevice},
        {"ic_init on COM2", [&] { return contact.ic_init(PortIndex(2), Contact::kBaud); }, kNoReader},
        {"ic_exit", [&] { return contact.ic_exit(h); }, kDone},
        {"CloseCommDev", [&] { return lockDevice.CloseCommDev(1); }, kDone},
    });
}

}  // namespace
