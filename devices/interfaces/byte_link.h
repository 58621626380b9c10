// A serial byte link: what the hand-held collector's link is made of, whether the
// bytes go through a real serial port (termios_link.h) or to the collector model
// of the simulated workstation (hardware/collector/collector_link.h). The frame
// code above it never sees which one it talks to.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vt::dev {

class ByteLink {
public:
    virtual ~ByteLink() = default;

    // Sends one byte; false when it could not be sent.
    virtual bool send(uint8_t byte) = 0;
    // Waits up to timeout for a byte to arrive; true when one is ready.
    virtual bool waitForByte(std::chrono::milliseconds timeout) = 0;
    // Takes the next received byte; nothing when none is ready.
    virtual std::optional<uint8_t> receive() = 0;
};

}  // namespace vt::dev
