#include "simulated/locklog/emulated_collector_link.h"

#include "simulated/locklog/collector_station.h"

namespace vt::dev {

std::unique_ptr<ByteLink> OpenEmulatedCollectorLink(int port, int baud) {
    if (CollectorStation().port() != port) return nullptr;
    return std::make_unique<EmulatedCollectorLink>(port, baud);
}

bool EmulatedCollectorLink::send(uint8_t byte) {
    if (baud_ != kCollectorBaud) return true;  // at another speed the collector hears only noise
    for (const Frame& frame : parser_.feed(byte)) {
        CollectorStation().update([&](CollectorState& state) {
            // A collector taken away meanwhile hears nothing.
            if (state.port != port_) return false;
            auto answer = CollectorEmulator::Answer(frame, state);
            received_.insert(received_.end(), answer.begin(), answer.end());
            return true;
        });
    }
    return true;
}

bool EmulatedCollectorLink::waitForByte(std::chrono::milliseconds) { return !received_.empty(); }

std::optional<uint8_t> EmulatedCollectorLink::receive() {
    if (received_.empty()) return std::nullopt;
    uint8_t byte = received_.front();
    received_.pop_front();
    return byte;
}

}  // namespace vt::dev
