#include "locklog/collector_link.h"

#include <cstdlib>
#include <filesystem>

#include "locklog/collector_station.h"
#include "serial/port_numbers.h"
#include "serial/termios_link.h"

namespace vt::dev {

CollectorTimeouts& CollectorLinkTimeouts() {
    static CollectorTimeouts timeouts;
    return timeouts;
}

std::optional<std::string> SerialNodeOfPort(int port) {
    auto node = DeviceNodeOfPort(port);
    if (!node) return std::nullopt;
    const char* root = std::getenv("VANTREL_DEV_ROOT");
    if (!root || !*root) return node;
    return (std::filesystem::path(root) / std::filesystem::path(*node).filename()).string();
}

std::unique_ptr<ByteLink> OpenCollectorLink(int port, int baud) {
    if (CollectorStation().port() == port) return std::make_unique<EmulatedCollectorLink>(port, baud);
    auto node = SerialNodeOfPort(port);
    std::error_code ec;
    if (!node || !std::filesystem::exists(*node, ec)) return nullptr;
    return TermiosLink::Open(*node, baud);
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
