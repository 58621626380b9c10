// The hardware that the lock device library reaches on the simulated workstation,
// as kept in the device folder.
//
// "temic_encoder": the TEMIC encoder and the T5557 card on it
//   port      COM number the encoder is attached to (1 = COM1); absent: none
//   card      the T5557 card on the encoder; absent: none
//   beeps     {"short": n, "long": n}
//   faults    silent              the encoder does not answer
//             portBusy            its port cannot be opened (another program holds it)
//             writesBeforeFailure that many more block writes succeed, then every
//                                 block write fails (the card was taken away)
//             weakWrite           {"block": b}: the next write of block b stores
//                                 one bit wrong (a cell that did not program); one-shot
//
// "m1_eeprom": the EEPROM behind the Mifare lock device's M1 port
//   port      COM number of the lock device; absent: none
//   eeprom    the seven devices, "A2" ... "AE", 256 bytes each
//   writes    how many page writes were attempted
//   faults    stopAt  {"device": d, "address": a}: the EEPROM stops answering once
//                     a write reaches device d at address a, and for every later
//                     position (devices and addresses in ascending order)
#pragma once

#include <optional>

#include "simulated/lockdev/m1_eeprom_model.h"
#include "simulated/lockdev/t5557_model.h"
#include "simulated/workstation/device_folder.h"

namespace vt::dev {

struct TemicEncoderFaults {
    bool silent = false;
    bool portBusy = false;
    std::optional<int> writesBeforeFailure;
    std::optional<int> weakWriteBlock;
};

struct Beeps {
    int shortBeeps = 0;
    int longBeeps = 0;
};

class TemicEncoderStation {
public:
    static constexpr const char* kDocument = "temic_encoder";

    explicit TemicEncoderStation(DeviceFolder folder = DeviceFolder()) : folder_(std::move(folder)) {}

    void attach(int port) const;
    void detach() const;
    std::optional<int> port() const;

    void put(const T5557& card) const;
    void removeCard() const;
    std::optional<T5557> card() const;

    Beeps beeps() const;

    void setFaults(const TemicEncoderFaults& faults) const;
    TemicEncoderFaults faults() const;

private:
    DeviceFolder folder_;
};

struct EepromStop {
    uint8_t device;
    uint8_t address;
};

class M1EepromStation {
public:
    static constexpr const char* kDocument = "m1_eeprom";

    explicit M1EepromStation(DeviceFolder folder = DeviceFolder()) : folder_(std::move(folder)) {}

    // Attaches the lock device on port, with its EEPROM as given.
    void attach(int port, const M1Eeprom& eeprom = M1Eeprom()) const;
    void detach() const;
    std::optional<int> port() const;

    std::optional<M1Eeprom> eeprom() const;
    int writeAttempts() const;

    void setStop(std::optional<EepromStop> stop) const;
    std::optional<EepromStop> stop() const;

private:
    DeviceFolder folder_;
};

}  // namespace vt::dev
