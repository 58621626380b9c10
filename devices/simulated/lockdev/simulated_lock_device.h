// The lock device library over the simulated workstation. The hardware lives in
// the device folder (TemicEncoderStation, M1EepromStation); which ports this
// process holds open lives here.
//
// The data card group (AT88RF256_12_ReadDataCard, M1_ReadDataCard) is in
// simulated_lock_device_collection.cpp: the data cards are those of the device
// folder (simulated/locklog/data_card_station.h). The collector's serial link is not
// here: it is real code on every backend (backend/device_backend.h), and the
// simulated collector answers at its far end (simulated/locklog/emulated_collector_link.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "interfaces/lock_device_library.h"
#include "simulated/lockdev/lock_device_station.h"

namespace vt::dev {

class SimulatedLockDevice : public LockDeviceEncoders {
public:
    // Failure values of the simulated library. Those of InitCommDev, T57_GetRdVer
    // and M1_WrA1208EEP reach the encoder library's callers unchanged, so they are
    // result codes with the matching meaning.
    enum : int16_t {
        kPortInUse = -11,       // InitCommDev: the port is held by another program
        kNoDevice = -2,         // T57_GetRdVer, M1_WrA1208EEP: nothing answers on the port
        kEepromNoAnswer = -5,   // M1_WrA1208EEP: the EEPROM did not take the write
        kNoDataCard = -1,       // the data card readers: no card
    };
    // Command57 failures (the T5557 driver turns them into its own codes).
    enum : int16_t {
        kCmdNoEncoder = 1,  // no device open or the encoder does not answer
        kCmdNoCard = 2,     // no card, or the card did not answer (password)
        kCmdBadArgs = 3,    // unknown mode, page or block
        kCmdNotWritten = 4, // the card refused or lost the write
    };

    int16_t InitCommDev(int16_t portIndex) override;
    int16_t T57_GetRdVer(uint8_t* version) override;
    int16_t Command57(int16_t page, int16_t reserved, const uint8_t* password, int16_t lockBit, int16_t mode,
                      int16_t block, uint8_t* data) override;
    int16_t CloseCommDev(int16_t port) override;
    int16_t AT88RF256_12_Beep(int16_t kind) override;

    int16_t AT88RF256_12_OpenCommPort(int16_t port) override;
    int16_t AT88RF256_12_ReadDataCard(uint8_t* buffer) override;
    int16_t AT88RF256_12_CloseCommPort() override;

    int16_t M1_OpenCommPort(int16_t port) override;
    int16_t M1_ReadDataCard(uint8_t* buffer) override;
    int16_t M1_WrA1208EEP(uint8_t device, uint8_t address, int16_t length, const uint8_t* data) override;
    int16_t M1_CloseCommPort() override;

    // Whether this process still holds a port of the library (tests check that
    // every operation closes what it opened).
    bool anyPortOpen() const { return commPort_ || at88Port_ || m1Port_; }

private:
    // Runs op on the TEMIC encoder's document when the encoder answers on port.
    int16_t withEncoder(std::optional<int> port, int16_t silentResult,
                        const std::function<int16_t(nlohmann::json&)>& op);
    int16_t writeEeprom(uint8_t device, uint8_t address, int16_t length, const uint8_t* data);

    std::optional<int> commPort_;       // InitCommDev (COM number)
    std::optional<int> at88Port_;       // AT88RF256_12_OpenCommPort
    std::optional<int> m1Port_;         // M1_OpenCommPort
};

}  // namespace vt::dev
