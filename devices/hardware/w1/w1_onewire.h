// The 1-Wire library on the kernel's 1-Wire bus (w1): a USB 1-Wire adapter
// (DS9490R class) appears as a bus master in sysfs and every device on its line
// as a slave, whose "id" file holds the registration number as the device sends
// it (family code, six serial bytes, CRC-8).
//
//   port number n  -> /sys/bus/w1/devices/w1_bus_master<n> (0 stands for the first
//                     adapter, like 1); the port type is not looked at
//   TMTouchReset   -> 1 when the adapter lists a slave (w1_master_slaves), else 0
//   Read ROM       -> after 0x33 (or 0x0F), the next eight TMTouchByte(0xFF) deliver
//                     the slave's id, ANDed over several slaves as on a shared line
//
// The kernel searches the line every few seconds, so a key shows up, and goes
// away, with that delay. The root /sys is replaced by VANTREL_SYSFS_ROOT (tests
// build a fake tree there).
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>

#include "interfaces/onewire_library.h"

namespace vt::dev {

class W1OneWire final : public OneWireLibrary {
public:
    W1OneWire();  // root from VANTREL_SYSFS_ROOT, else /sys
    explicit W1OneWire(std::filesystem::path sysfsRoot) : root_(std::move(sysfsRoot)) {}

    int32_t TMExtendedStartSession(int16_t portNumber, int16_t portType, void* reserved) override;
    int16_t TMSetup(int32_t session) override;
    int16_t TMTouchReset(int32_t session) override;
    int16_t TMTouchByte(int32_t session, int16_t byte) override;
    int16_t TMEndSession(int32_t session) override;

    std::size_t openSessions() const { return sessions_.size(); }

private:
    using Rom = std::array<uint8_t, 8>;
    struct Session {
        std::filesystem::path master;
        bool romCommandNext = false;  // a device answered the last reset
        std::optional<Rom> sending;   // the number being sent
        std::size_t next = 0;
    };
    // The number the devices on the line send together, nullopt when none answers.
    std::optional<Rom> lineRom(const std::filesystem::path& master) const;

    std::filesystem::path root_;
    std::map<int32_t, Session> sessions_;
    int32_t nextHandle_ = 0x3101;
};

}  // namespace vt::dev
