// The devices of a backend that has no reader for them: every operation answers
// the failure by which the encoder library knows its encoder is not there, so a
// caller gets "encoder unreachable" (-2) and never believes a card was written.
// The hardware backend hands these out where this machine has no reader, and a
// wrong backend setting hands them out for everything.
#pragma once

#include "interfaces/usb_bridge.h"
#include "interfaces/contact_reader_library.h"
#include "interfaces/lock_device_library.h"
#include "interfaces/rc500_library.h"
#include "interfaces/onewire_library.h"

namespace vt::dev {

// What the lock device library answers where the encoder library hands the
// value on as its result: the library's "encoder unreachable".
inline constexpr int16_t kLockDeviceAbsent = -2;

// No Mifare reader: the port opens nothing and the reader never becomes ready.
class NoMifareReader final : public Rc500Library {
public:
    uint8_t RC500_232_init(int, long) override { return kRc500NoReader; }
    uint8_t RC500_232_config() override { return kRc500NoReader; }
    uint8_t RC500_232_request(uint8_t, uint8_t*) override { return kRc500NoReader; }
    uint8_t RC500_232_anticoll(uint8_t, uint32_t*) override { return kRc500NoReader; }
    uint8_t RC500_232_select(uint32_t, uint8_t*) override { return kRc500NoReader; }
    uint8_t RC500_232_authkey(uint8_t, uint8_t, const uint8_t*) override { return kRc500NoReader; }
    uint8_t RC500_232_read(uint8_t, uint8_t*) override { return kRc500NoReader; }
    uint8_t RC500_232_write(uint8_t, const uint8_t*) override { return kRc500NoReader; }
    uint8_t RC500_232_alarm(uint8_t, uint8_t, uint8_t, uint8_t) override { return kRc500NoReader; }
    uint8_t RC500_232_reset(uint8_t) override { return kRc500NoReader; }
    uint8_t RC500_232_close() override { return kRc500NoReader; }
    uint8_t RC500_232_exit() override { return kRc500NoReader; }
};

// No contact reader: ic_init hands out no handle.
class NoContactReader final : public ContactReaderLibrary {
public:
    static constexpr int16_t kNoReader = 1;
    int32_t ic_init(int16_t, int32_t) override { return 0; }
    int16_t get_status(int32_t, int16_t*) override { return kNoReader; }
    int16_t srd_4442(int32_t, int16_t, int16_t, uint8_t*) override { return kNoReader; }
    int16_t swr_4442(int32_t, int16_t, int16_t, const uint8_t*) override { return kNoReader; }
    int16_t csc_4442(int32_t, int16_t, const uint8_t*) override { return kNoReader; }
    int16_t dv_beep(int32_t, int16_t) override { return kNoReader; }
    int16_t ic_exit(int32_t) override { return kNoReader; }
    int16_t chk_24c64(int32_t) override { return kNoReader; }
    int16_t srd_24c64(int32_t, int16_t, int16_t, uint8_t*) override { return kNoReader; }
};

// No TEMIC encoder, AT88RF256 reader or Mifare lock device: opening a port
// succeeds (nothing is held), every device operation finds nobody.
class NoLockDevice final : public LockDeviceEncoders {
public:
    static constexpr int16_t kCommandNoEncoder = 1;  // Command57: no encoder answers
    int16_t InitCommDev(int16_t) override { return kLockDeviceAbsent; }
    int16_t T57_GetRdVer(uint8_t*) override { return kLockDeviceAbsent; }
    int16_t Command57(int16_t, int16_t, const uint8_t*, int16_t, int16_t, int16_t, uint8_t*) override {
        return kCommandNoEncoder;
    }
    int16_t CloseCommDev(int16_t) override { return 0; }
    int16_t AT88RF256_12_Beep(int16_t) override { return kLockDeviceAbsent; }
    int16_t AT88RF256_12_OpenCommPort(int16_t) override { return 0; }
    int16_t AT88RF256_12_ReadDataCard(uint8_t*) override { return kLockDeviceAbsent; }
    int16_t AT88RF256_12_CloseCommPort() override { return 0; }
    int16_t M1_OpenCommPort(int16_t) override { return 0; }
    int16_t M1_ReadDataCard(uint8_t*) override { return kLockDeviceAbsent; }
    int16_t M1_WrA1208EEP(uint8_t, uint8_t, int16_t, const uint8_t*) override { return kLockDeviceAbsent; }
    int16_t M1_CloseCommPort() override { return 0; }
};

// No 1-Wire adapter: no session starts.
class NoOneWireAdapter final : public OneWireLibrary {
public:
    int32_t TMExtendedStartSession(int16_t, int16_t, void*) override { return 0; }
    int16_t TMSetup(int32_t) override { return 0; }
    int16_t TMTouchReset(int32_t) override { return 0; }
    int16_t TMTouchByte(int32_t, int16_t byte) override { return byte; }  // nobody pulls the line low
    int16_t TMEndSession(int32_t) override { return 0; }
};

// No USB serial bridges.
class NoBridges final : public SnapshotBridgeLibrary {
public:
    int serialPortOf(uint32_t, uint16_t, uint16_t, std::string_view) override { return -1; }

protected:
    std::vector<BridgeInfo> enumerate() override { return {}; }
};

}  // namespace vt::dev
