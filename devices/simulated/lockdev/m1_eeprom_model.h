// The serial EEPROM behind the Mifare lock device's M1 port: seven devices,
// selected by the bytes 0xA2, 0xA4, ... 0xAE, of 256 bytes each. A write goes into
// one 16-byte page: bytes that run past the end of the page wrap to its start, as
// in any paged serial EEPROM.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

namespace vt::dev {

class M1Eeprom {
public:
    static constexpr uint8_t kFirstDevice = 0xA2;
    static constexpr uint8_t kLastDevice = 0xAE;
    static constexpr int kDevices = (kLastDevice - kFirstDevice) / 2 + 1;
    static constexpr std::size_t kDeviceSize = 256;
    static constexpr std::size_t kPageSize = 16;
    using Device = std::array<uint8_t, kDeviceSize>;

    // As delivered: every byte 0xFF (erased EEPROM cells).
    M1Eeprom();

    static bool validDevice(uint8_t device);

    // False (nothing written) for an unknown device or more than a page of data.
    bool write(uint8_t device, uint8_t address, std::span<const uint8_t> data);
    const Device& device(uint8_t device) const { return devices_.at(index(device)); }
    void fill(uint8_t value);

    nlohmann::json toJson() const;
    static std::optional<M1Eeprom> fromJson(const nlohmann::json& doc);

private:
    static std::size_t index(uint8_t device) { return static_cast<std::size_t>(device - kFirstDevice) / 2; }
    std::array<Device, kDevices> devices_;
};

}  // namespace vt::dev
