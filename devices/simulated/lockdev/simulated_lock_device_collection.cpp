// The data card group of the lock device library.
//
// Data cards: the AT88RF256 card lies on the TEMIC encoder and answers when the
// encoder does on the port opened; the Mifare data card lies on the Mifare
// encoder likewise. Both deliver their whole log image.
#include <algorithm>
#include <cstring>

#include "simulated/lockdev/simulated_lock_device.h"
#include "simulated/locklog/data_card_station.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "simulated/workstation/device_answer.h"

namespace vt::dev {
namespace {

void deliver(const std::vector<uint8_t>& image, uint8_t* buffer) {
    std::memcpy(buffer, image.data(), std::min(image.size(), kCollectionBufferSize));
}

}  // namespace

int16_t SimulatedLockDevice::AT88RF256_12_OpenCommPort(int16_t port) {
    at88Port_ = port;
    return 0;
}

int16_t SimulatedLockDevice::AT88RF256_12_ReadDataCard(uint8_t* buffer) {
    if (!at88Port_ || !buffer) return kNoDevice;
    return DeviceAnswer<int16_t>(kNoDevice, [&] {
        // The card first, then the encoder: the folder lock is not re-entrant.
        auto image = DataCardStation().image(DataCardSlot::At88rf256);
        return withEncoder(at88Port_, kNoDevice, [&](nlohmann::json&) -> int16_t {
            if (!image) return kNoDataCard;
            deliver(*image, buffer);
            return 1;
        });
    });
}

int16_t SimulatedLockDevice::AT88RF256_12_CloseCommPort() {
    at88Port_.reset();
    return 0;
}

int16_t SimulatedLockDevice::M1_ReadDataCard(uint8_t* buffer) {
    if (!m1Port_ || !buffer) return kNoDevice;
    return DeviceAnswer<int16_t>(kNoDevice, [&]() -> int16_t {
        MifareEncoderState encoder = ReadMifareEncoder(DeviceFolder());
        if (encoder.port != *m1Port_ || encoder.faults.unreachable) return kNoDevice;
        auto image = DataCardStation().image(DataCardSlot::Mifare);
        if (!image) return kNoDataCard;
        deliver(*image, buffer);
        return 1;
    });
}

}  // namespace vt::dev
