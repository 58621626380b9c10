// The simulated workstation's collector at the other end of the collector's
// serial link: it answers a frame as soon as the frame is complete, and
// understands only kCollectorBaud.
#pragma once

#include <deque>
#include <memory>

#include "simulated/locklog/collector_emulator.h"
#include "interfaces/byte_link.h"

namespace vt::dev {

// The link to the simulated collector when it is attached on port, else nullptr.
std::unique_ptr<ByteLink> OpenEmulatedCollectorLink(int port, int baud);

class EmulatedCollectorLink final : public ByteLink {
public:
    EmulatedCollectorLink(int port, int baud) : port_(port), baud_(baud) {}

    bool send(uint8_t byte) override;
    bool waitForByte(std::chrono::milliseconds timeout) override;
    std::optional<uint8_t> receive() override;

private:
    int port_;
    int baud_;
    FrameParser parser_;
    std::deque<uint8_t> received_;
};

}  // namespace vt::dev
