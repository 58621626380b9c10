// The simulated vendor libraries over the device folder: what only the open
// device knows (port, PSC state, the 1-Wire conversation) and the armed faults.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "simulated/contact/contact_reader_station.h"
#include "simulated/contact/simulated_contact_reader.h"
#include "support/scratch_dir.h"
#include "simulated/lockdev/lock_device_station.h"
#include "simulated/lockdev/simulated_lock_device.h"
#include "simulated/onewire/onewire_station.h"
#include "simulated/onewire/simulated_onewire.h"

namespace {

using namespace vt::dev;

class SimulatedBackends : public vt::test::DeviceFolderFixture {};

const Sle4442::Psc kPsc{0x0A, 0x0B, 0x0C};

TEST_F(SimulatedBackends, TheContactReaderAnswersOnlyOnItsPortAndSpeed) {
    ContactReaderStation station;
    station.attach(3);
    SimulatedContactReader lib;
    EXPECT_EQ(lib.ic_init(0, 9600), 0);
    EXPECT_EQ(lib.ic_init(2, 19200), 0);
    int32_t h = lib.ic_init(2, 9600);
    ASSERT_NE(h, 0);
    EXPECT_EQ(lib.ic_init(2, 9600), 0);  // the port is held
    int16_t status = -1;
    EXPECT_EQ(lib.get_status(h, &status), 0);
    EXPECT_EQ(status, 0);  // no card

    ContactReaderFaults silent;
    silent.silent = true;
    station.setFaults(silent);
    EXPECT_NE(lib.get_status(h, &status), 0);
    EXPECT_EQ(lib.ic_exit(h), 0);
    EXPECT_EQ(lib.openReaders(), 0u);
}

TEST_F(SimulatedBackends, TheAcceptedPscLastsWhileTheSameCardStaysPowered) {
    ContactReaderStation station;
    station.attach(1);
    Sle4442 card;
    card.setPsc(kPsc);
    station.insert(card);
    SimulatedContactReader lib;
    const std::array<uint8_t, 1> data{0x55};

    int32_t h = lib.ic_init(0, 9600);
    EXPECT_NE(lib.swr_4442(h, 40, 1, data.data()), 0);
    ASSERT_EQ(lib.csc_4442(h, 3, kPsc.data()), 0);
    EXPECT_EQ(lib.swr_4442(h, 40, 1, data.data()), 0);
    EXPECT_EQ(station.sle4442()->at(40), 0x55);

    station.insert(card);  // the same card taken out and put back: no longer powered
    EXPECT_NE(lib.swr_4442(h, 40, 1, data.data()), 0);
    lib.ic_exit(h);

    h = lib.ic_init(0, 9600);  // a new opening powers the card afresh
    EXPECT_NE(lib.swr_4442(h, 40, 1, data.data()), 0);
    lib.ic_exit(h);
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
    SimulatedContactReader lib;
    int32_t h = lib.ic_init(0, 9600);
    std::array<uint8_t, 32> buf{};
    EXPECT_EQ(lib.srd_4442(h, 32, 32, buf.data()), 0);
    EXPECT_NE(lib.srd_4442(h, 32, 32, buf.data()), 0);
    ASSERT_EQ(lib.csc_4442(h, 3, kPsc.data()), 0);
    EXPECT_NE(lib.swr_4442(h, 32, 28, buf.data()), 0);
    EXPECT_EQ(station.sle4442()->at(32), 0xFF);
    lib.ic_exit(h);
}

TEST_F(SimulatedBackends, TheTemicReaderAnswersOnlyOnItsPort) {
    TemicEncoderStation station;
    station.attach(4);
    SimulatedLockDevice lib;
    std::array<uint8_t, 16> version{};
    ASSERT_EQ(lib.InitCommDev(0), 0);
    EXPECT_EQ(lib.InitCommDev(0), SimulatedLockDevice::kPortInUse);
    EXPECT_NE(lib.T57_GetRdVer(version.data()), 1);
    lib.CloseCommDev(1);
    ASSERT_EQ(lib.InitCommDev(3), 0);
    EXPECT_EQ(lib.T57_GetRdVer(version.data()), 1);
    lib.CloseCommDev(4);
    EXPECT_FALSE(lib.anyPortOpen());

    TemicEncoderFaults busy;
    busy.portBusy = true;
    station.setFaults(busy);
    EXPECT_EQ(lib.InitCommDev(3), SimulatedLockDevice::kPortInUse);
}

TEST_F(SimulatedBackends, AWeakT5557WriteStoresOneBitWrongOnce) {
    TemicEncoderStation station;
    station.attach(1);
    station.put(T5557());
    TemicEncoderFaults weak;
    weak.weakWriteBlock = 2;
    station.setFaults(weak);
    SimulatedLockDevice lib;
    const std::array<uint8_t, 4> pw{};
    std::array<uint8_t, 4> data{0x10, 0x20, 0x30, 0x40}, back{};
    ASSERT_EQ(lib.InitCommDev(0), 0);
    ASSERT_EQ(lib.Command57(0, 0, pw.data(), 0, 2, 2, data.data()), 0);
    ASSERT_EQ(lib.Command57(0, 0, pw.data(), 0, 3, 2, back.data()), 0);
    EXPECT_EQ(back, (std::array<uint8_t, 4>{0x11, 0x20, 0x30, 0x40}));
    ASSERT_EQ(lib.Command57(0, 0, pw.data(), 0, 2, 2, data.data()), 0);
    ASSERT_EQ(lib.Command57(0, 0, pw.data(), 0, 3, 2, back.data()), 0);
    EXPECT_EQ(back, data);
    lib.CloseCommDev(1);
}

TEST_F(SimulatedBackends, TheEepromStopsAnsweringFromTheArmedPositionOn) {
    M1EepromStation station;
    station.attach(2);
    station.setStop(EepromStop{0xA4, 0x30});
    SimulatedLockDevice lib;
    const std::array<uint8_t, 16> zeros{};
    EXPECT_EQ(lib.M1_WrA1208EEP(0xA2, 0, 16, zeros.data()), SimulatedLockDevice::kNoDevice);  // port not open
    lib.M1_OpenCommPort(2);
    EXPECT_EQ(lib.M1_WrA1208EEP(0xA4, 0x20, 16, zeros.data()), 1);
    EXPECT_EQ(lib.M1_WrA1208EEP(0xA4, 0x30, 16, zeros.data()), SimulatedLockDevice::kEepromNoAnswer);
    EXPECT_EQ(lib.M1_WrA1208EEP(0xA6, 0x00, 16, zeros.data()), SimulatedLockDevice::kEepromNoAnswer);
    lib.M1_CloseCommPort();
    EXPECT_EQ(station.eeprom()->device(0xA4)[0x2F], 0);
    EXPECT_EQ(station.eeprom()->device(0xA4)[0x30], 0xFF);
}

class OneWire : public SimulatedBackends {
protected:
    void SetUp() override {
        SimulatedBackends::SetUp();
        station().attachAdapter(1);
        station().touchKey(kRom);
    }
    // One Read ROM exchange, as the master sees it.
    RomNumber readRom(SimulatedOneWire& lib, uint8_t slots = 0xFF) {
        int32_t h = lib.TMExtendedStartSession(1, 1, nullptr);
        EXPECT_GT(h, 0);
        EXPECT_EQ(lib.TMSetup(h), 1);
        EXPECT_EQ(lib.TMTouchReset(h), 1);
        lib.TMTouchByte(h, 0x33);
        RomNumber rom{};
        for (auto& b : rom) b = static_cast<uint8_t>(lib.TMTouchByte(h, slots));
        lib.TMEndSession(h);
        return rom;
    }
    static constexpr RomNumber kRom{0x01, 0x5A, 0x3C, 0x00, 0x11, 0x22, 0x00, 0x9E};
    static OneWireStation station() { return OneWireStation(); }
};

TEST_F(OneWire, AKeySendsItsNumberAfterReadRomOnTheWiredAndLine) {
    SimulatedOneWire lib;
    EXPECT_EQ(readRom(lib), kRom);
    EXPECT_EQ(readRom(lib, 0x0F), (RomNumber{0x01, 0x0A, 0x0C, 0x00, 0x01, 0x02, 0x00, 0x0E}));
    EXPECT_EQ(station().romReads(), 2);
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
    ASSERT_GT(h, 0);
    EXPECT_EQ(lib.TMTouchReset(h), 0);
    EXPECT_EQ(lib.TMTouchByte(h, 0xFF), 0xFF);
    lib.TMEndSession(h);
    EXPECT_LE(lib.TMExtendedStartSession(2, 1, nullptr), 0);
}

}  // namespace

namespace {

TEST_F(SimulatedBackends, ADamagedDocumentMakesTheDeviceSilentInsteadOfThrowing) {
    vt::dev::ContactReaderStation().attach(1);
    vt::dev::TemicEncoderStation().attach(1);
    vt::dev::SimulatedContactReader contact;
    vt::dev::SimulatedLockDevice lockDevice;
    int32_t h = contact.ic_init(0, 9600);
    ASSERT_NE(h, 0);
    ASSERT_EQ(lockDevice.InitCommDev(0), 0);
    for (const char* name : {"contact_reader.json", "temic_encoder.json"})
        std::ofstream(vt::dev::DefaultDeviceFolderPath() / name) << "{ not json";
    int16_t status = 0;
    EXPECT_NE(contact.get_status(h, &status), 0);
    std::array<uint8_t, 16> version{};
    EXPECT_NE(lockDevice.T57_GetRdVer(version.data()), 1);
    EXPECT_EQ(contact.ic_init(1, 9600), 0);
    contact.ic_exit(h);
    lockDevice.CloseCommDev(1);
}

}  // namespace
