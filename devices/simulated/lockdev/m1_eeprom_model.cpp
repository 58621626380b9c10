#include "simulated/lockdev/m1_eeprom_model.h"

#include <cstdio>

#include "simulated/workstation/hex_bytes.h"

namespace vt::dev {

M1Eeprom::M1Eeprom() { fill(0xFF); }

void M1Eeprom::fill(uint8_t value) {
    for (auto& d : devices_) d.fill(value);
}

bool M1Eeprom::validDevice(uint8_t device) {
    return device >= kFirstDevice && device <= kLastDevice && (device - kFirstDevice) % 2 == 0;
}

bool M1Eeprom::write(uint8_t device, uint8_t address, std::span<const uint8_t> data) {
    if (!validDevice(device) || data.size() > kPageSize) return false;
    Device& d = devices_[index(device)];
    std::size_t page = address & ~(kPageSize - 1);
    std::size_t offset = address & (kPageSize - 1);
    for (uint8_t b : data) {
        d[page + offset] = b;
        offset = (offset + 1) % kPageSize;
    }
    return true;
}

namespace {
std::string deviceName(uint8_t device) {
    char name[3];
    std::snprintf(name, sizeof name, "%02X", device);
    return name;
}
}  // namespace

nlohmann::json M1Eeprom::toJson() const {
    nlohmann::json doc = nlohmann::json::object();
    for (int i = 0; i < kDevices; ++i)
        doc[deviceName(static_cast<uint8_t>(kFirstDevice + 2 * i))] = ToHex(devices_[static_cast<std::size_t>(i)]);
    return doc;
}

std::optional<M1Eeprom> M1Eeprom::fromJson(const nlohmann::json& doc) {
    if (!doc.is_object()) return std::nullopt;
    M1Eeprom e;
    for (int i = 0; i < kDevices; ++i) {
        auto it = doc.find(deviceName(static_cast<uint8_t>(kFirstDevice + 2 * i)));
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        auto bytes = FromHex(it->get<std::string>());
        if (!bytes || bytes->size() != kDeviceSize) return std::nullopt;
        std::copy(bytes->begin(), bytes->end(), e.devices_[static_cast<std::size_t>(i)].begin());
    }
    return e;
}

}  // namespace vt::dev
