// What the exchanges with the hand-held collector share: finding it through port
// discovery, its serial link held open by a guard, frames sent one byte at a
// time, and the search for its acknowledgement.
#pragma once

#include <cstdint>
#include <span>

#include "interfaces/lock_device_library.h"

namespace vt {

inline constexpr int32_t kCollectorLinkBaud = 2400;

// Runs port discovery: 1 when the first attached device is the collector ("USB
// Data Pick Device"; the discovered port is then its port); the discovery's
// failure (-2 when nothing is attached); -12 when another device comes first.
int16_t FindCollector();

// The collector's port opened with OpenPort(port, 2400) and closed with
// ClosePort when the guard goes (or at close()).
class CollectorPort {
public:
    CollectorPort(dev::LockDeviceLibrary& lib, int16_t port) : lib_(lib) { lib_.OpenPort(port, kCollectorLinkBaud); }
    ~CollectorPort() { close(); }
    CollectorPort(const CollectorPort&) = delete;
    CollectorPort& operator=(const CollectorPort&) = delete;

    void close() {
        if (open_) lib_.ClosePort();
        open_ = false;
    }

private:
    dev::LockDeviceLibrary& lib_;
    bool open_ = true;
};

// Sends frame one byte at a time with SendData(address of the byte, 1), waiting
// pauseMs after each byte when it is positive. 1, or the first SendData result
// other than 1.
int16_t SendFrame(dev::LockDeviceLibrary& lib, std::span<const uint8_t> frame, int pauseMs = 0);

// Looks for the acknowledgement among at most 8 received bytes: a start byte,
// then three bytes of which the third is the status. True when accepted (status
// 0x01); false on any wait that ends without a byte, a refusal, or 8 bytes
// without a start byte.
bool ReceiveAcknowledgement(dev::LockDeviceLibrary& lib);

}  // namespace vt
