#include "collection/collector_exchange.h"

#include <string>

#include "collection/pause.h"
#include "interfaces/collector_frame.h"
#include "session/port_discovery.h"
#include "vantrel.h"

namespace vt {
namespace {

constexpr int kAckSearchBytes = 8;

// Waits for one byte and takes it; false when none arrives.
bool nextByte(dev::LockDeviceLibrary& lib, uint8_t& byte) {
    if (lib.WaitForCommRxd() != 1) return false;
    byte = static_cast<uint8_t>(lib.ReceiveOneByte(&byte));
    return true;
}

}  // namespace

int16_t FindCollector() {
    std::string found;
    int16_t r = EncoderPortDiscovery(&found);
    if (r != VT_OK) return r;
    return found == kDescDataPick ? VT_OK : VT_CORRESPONDENCE;
}

int16_t SendFrame(dev::LockDeviceLibrary& lib, std::span<const uint8_t> frame, int pauseMs) {
    for (const uint8_t& byte : frame) {
        int16_t r = lib.SendData(&byte, 1);
        if (r != 1) return r;
        if (pauseMs > 0) Pause(pauseMs);
    }
    return 1;
}

bool ReceiveAcknowledgement(dev::LockDeviceLibrary& lib) {
    for (int examined = 0; examined < kAckSearchBytes; ++examined) {
        uint8_t byte = 0;
        if (!nextByte(lib, byte)) return false;
        if (byte != dev::kFrameStart) continue;
        uint8_t rest[3] = {};
        for (uint8_t& b : rest)
            if (!nextByte(lib, b)) return false;
        return rest[2] == dev::kAckAccepted;
    }
    return false;
}

}  // namespace vt
