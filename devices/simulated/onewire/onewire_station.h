// The 1-Wire port adapter and the touch-memory key held to it, as kept in the
// device folder document "onewire":
//   adapter   {"port": n, "type": t}: the adapter's port number and type; absent: none
//   key       {"rom": 8 bytes}: the key's registration number as it sends it (family
//             code, six serial bytes, CRC-8); absent: no key on the adapter
//   reads     how many times a key answered the Read ROM command
//   faults    corruptBit  n (0..63): the next Read ROM delivers bit n of the number
//                         (in sending order, least significant bit of byte 0 first)
//                         inverted; one-shot
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "simulated/workstation/device_folder.h"

namespace vt::dev {

using RomNumber = std::array<uint8_t, 8>;

class OneWireStation {
public:
    static constexpr const char* kDocument = "onewire";

    explicit OneWireStation(DeviceFolder folder = DeviceFolder()) : folder_(std::move(folder)) {}

    void attachAdapter(int port, int type = 1) const;
    void detachAdapter() const;

    void touchKey(const RomNumber& rom) const;
    void removeKey() const;
    std::optional<RomNumber> key() const;

    int romReads() const;

    void armCorruptBit(std::optional<int> bit) const;
    std::optional<int> corruptBit() const;

    // The ROM number in the document's text form; nullopt when it is malformed.
    static std::optional<RomNumber> romFromJson(const nlohmann::json& key);

private:
    DeviceFolder folder_;
};

}  // namespace vt::dev
