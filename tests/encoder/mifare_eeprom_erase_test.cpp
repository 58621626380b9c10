// MF_EraseA1208Eep on the simulated lock device's EEPROM.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "simulated/simulated_backend.h"
#include "drivers/mifare_eeprom_erase.h"
#include "simulated/lockdev/lock_device_station.h"
#include "simulated/lockdev/simulated_lock_device.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

using vt::dev::M1Eeprom;
using vt::dev::M1EepromStation;

constexpr int kPort = 3;

class EepromErase : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        vt::ResetSessionForTesting();
        vt::Session().port = kPort;
        M1Eeprom filled;
        filled.fill(0xAB);
        M1EepromStation().attach(kPort, filled);
    }
    void TearDown() override {
        EXPECT_FALSE(vt::dev::SimulatedLockDeviceLibrary().anyPortOpen());
        DeviceFolderFixture::TearDown();
    }
    static M1Eeprom eeprom() { return *M1EepromStation().eeprom(); }
};

TEST_F(EepromErase, ZeroesAllSevenDevicesIn112Writes) {
    EXPECT_EQ(MF_EraseA1208Eep(), 1);
    M1Eeprom e = eeprom();
    for (int d = M1Eeprom::kFirstDevice; d <= M1Eeprom::kLastDevice; d += 2)
        for (int a = 0; a < 256; ++a) ASSERT_EQ(e.device(static_cast<uint8_t>(d))[a], 0) << d << " " << a;
    EXPECT_EQ(M1EepromStation().writeAttempts(), 112);
}

TEST_F(EepromErase, StopsWhereTheDeviceStopsAnsweringAfterThreeTries) {
    M1EepromStation().setStop(vt::dev::EepromStop{0xA4, 0x30});
    EXPECT_EQ(MF_EraseA1208Eep(), vt::dev::SimulatedLockDevice::kEepromNoAnswer);
    M1Eeprom e = eeprom();
    for (int a = 0; a < 256; ++a) EXPECT_EQ(e.device(0xA2)[a], 0);
    for (int a = 0; a < 0x30; ++a) EXPECT_EQ(e.device(0xA4)[a], 0);
    for (int a = 0x30; a < 256; ++a) EXPECT_EQ(e.device(0xA4)[a], 0xAB);
    EXPECT_EQ(e.device(0xA6)[0], 0xAB);
    EXPECT_EQ(M1EepromStation().writeAttempts(), 16 + 3 + 3);
}

TEST_F(EepromErase, NoLockDeviceOnTheSessionPortFailsAtTheFirstPosition) {
    vt::Session().port = kPort + 1;
    EXPECT_EQ(MF_EraseA1208Eep(), vt::dev::SimulatedLockDevice::kNoDevice);
    EXPECT_EQ(eeprom().device(0xA2)[0], 0xAB);
}

// Records the calls of both libraries in one log, then forwards them.
class CallLog {
public:
    std::vector<std::string> calls;
};

class RecordingLockDevice : public vt::dev::SimulatedLockDevice {
public:
    explicit RecordingLockDevice(CallLog& log) : log_(log) {}
    int16_t M1_OpenCommPort(int16_t port) override {
        log_.calls.push_back("M1_OpenCommPort " + std::to_string(port));
        return SimulatedLockDevice::M1_OpenCommPort(port);
    }
    int16_t M1_CloseCommPort() override {
        log_.calls.push_back("M1_CloseCommPort");
        return SimulatedLockDevice::M1_CloseCommPort();
    }

private:
    CallLog& log_;
};

class RecordingReader : public vt::dev::Rc500Library {
public:
    explicit RecordingReader(CallLog& log) : log_(log) {}
    uint8_t RC500_232_init(int port, long baud) override {
        log_.calls.push_back("init " + std::to_string(port) + " " + std::to_string(baud));
        return 0;
    }
    uint8_t RC500_232_reset(uint8_t ms) override {
        log_.calls.push_back("reset " + std::to_string(ms));
        return 0;
    }
    uint8_t RC500_232_close() override {
        log_.calls.push_back("close");
        return 0;
    }
    uint8_t RC500_232_exit() override {
        log_.calls.push_back("exit");
        return 0;
    }
    uint8_t RC500_232_config() override { return unexpected("config"); }
    uint8_t RC500_232_request(uint8_t, uint8_t*) override { return unexpected("request"); }
    uint8_t RC500_232_anticoll(uint8_t, uint32_t*) override { return unexpected("anticoll"); }
    uint8_t RC500_232_select(uint32_t, uint8_t*) override { return unexpected("select"); }
    uint8_t RC500_232_authkey(uint8_t, uint8_t, const uint8_t*) override { return unexpected("authkey"); }
    uint8_t RC500_232_read(uint8_t, uint8_t*) override { return unexpected("read"); }
    uint8_t RC500_232_write(uint8_t, const uint8_t*) override { return unexpected("write"); }
    uint8_t RC500_232_alarm(uint8_t, uint8_t, uint8_t, uint8_t) override { return unexpected("alarm"); }

private:
    uint8_t unexpected(const char* what) {
        log_.calls.push_back(std::string("unexpected ") + what);
        return 1;
    }
    CallLog& log_;
};

TEST_F(EepromErase, TheMifareReaderIsResetOnTheSamePortAfterThePortIsClosed) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing erase" : "whole erase");
        M1EepromStation().setStop(failing ? std::optional(vt::dev::EepromStop{0xA2, 0}) : std::nullopt);
        CallLog log;
        RecordingLockDevice lockDevice(log);
        RecordingReader reader(log);
        vt::EraseM1Eeprom(lockDevice, reader);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"M1_OpenCommPort 3", "M1_CloseCommPort", "init 3 19200",
                                                       "reset 0", "close", "exit"}));
    }
}

}  // namespace
