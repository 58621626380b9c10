#include "collection/collector_programming.h"

#include <array>
#include <vector>

#include "collection/collector_exchange.h"
#include "collection/pause.h"
#include "interfaces/collector_frame.h"
#include "session/session.h"
#include "vantrel.h"

namespace vt {
namespace {

constexpr int kAttempts = 3;

struct Exchange {
    uint8_t command;
    int pauseBeforeOpen;  // ms
    int pauseAfterByte;   // ms, 0: none
    int pauseAfterClose;  // ms, 0: none
};

constexpr Exchange kSetClock{dev::kCollectorSetClock, 10, 1, 0};
constexpr Exchange kSetRoom{dev::kCollectorSetRoom, 1, 0, 1};

// Finds the collector, opens its port, lets prepare fill the parameters (the
// port is open by then), and sends the frame until it is accepted, at most three
// times.
template <class Prepare>
int16_t exchange(dev::LockDeviceLibrary& lib, const Exchange& how, Prepare&& prepare) {
    if (FindCollector() != VT_OK) return VT_CORRESPONDENCE;
    Pause(how.pauseBeforeOpen);
    CollectorPort port(lib, Session().discoveredPort);
    std::vector<uint8_t> frame = dev::CollectorFrame(how.command, prepare());
    bool accepted = false;
    for (int attempt = 0; attempt < kAttempts && !accepted; ++attempt) {
        int16_t sent = SendFrame(lib, frame, how.pauseAfterByte);
        if (sent != 1) return sent;
        accepted = ReceiveAcknowledgement(lib);
    }
    port.close();
    if (how.pauseAfterClose > 0) Pause(how.pauseAfterClose);
    return accepted ? VT_OK : VT_CORRESPONDENCE;
}

}  // namespace

uint8_t BcdByte(int v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

int16_t SetCollectorClock(int16_t* dateTime, dev::LockDeviceLibrary& lib) {
    return exchange(lib, kSetClock, [&] {
        dateTime[0] = static_cast<int16_t>(dateTime[0] - 2000);
        std::array<uint8_t, 6> fields{};
        for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = BcdByte(dateTime[i]);
        return std::vector<uint8_t>(fields.begin(), fields.end());
    });
}

int16_t SetCollectorRoom(const int16_t* room, dev::LockDeviceLibrary& lib) {
    return exchange(lib, kSetRoom, [&] {
        std::vector<uint8_t> bytes(10);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(room[i] & 0xFF);
        return bytes;
    });
}

}  // namespace vt
