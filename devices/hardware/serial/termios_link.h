// A byte link over a serial device node through POSIX termios: raw mode, 8 data
// bits, no parity, one stop bit, no flow control. Closed when destroyed.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "posix/file_descriptor.h"
#include "interfaces/byte_link.h"

namespace vt::dev {

class TermiosLink final : public ByteLink {
public:
    // Opens and configures node at baud (one of the standard rates). Nothing, and
    // error set to the reason, when the node cannot be opened or is not a serial
    // device; no descriptor stays open then.
    static std::unique_ptr<TermiosLink> Open(const std::string& node, int baud, std::string* error = nullptr);

    bool send(uint8_t byte) override;
    bool waitForByte(std::chrono::milliseconds timeout) override;
    std::optional<uint8_t> receive() override;

private:
    explicit TermiosLink(FileDescriptor fd) : fd_(std::move(fd)) {}

    FileDescriptor fd_;
};

}  // namespace vt::dev
