// The hand-held collector's serial link as the lock device library opens it.
//
// OpenPort(port) picks, in this order:
//   1. the device backend's own collector on that port (the simulated
//      workstation's, emulated_collector_link.h);
//   2. the port's device node (interfaces/port_numbers.h: 1 = /dev/ttyS0, 100 =
//      /dev/ttyUSB0, ...) when it exists: real serial I/O through termios;
//   3. nothing: every byte sent fails.
// The environment variable VANTREL_DEV_ROOT replaces "/dev" in the device node's
// path (tests put a link to a pseudo-terminal there).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "interfaces/upload_protocol.h"
#include "interfaces/byte_link.h"

namespace vt::dev {

struct CollectorTimeouts {
    // How long WaitForCommRxd waits for a byte.
    std::chrono::milliseconds answer{1000};
    // How long the upload receive waits for the collector to start, and between bytes.
    UploadTimeouts upload{std::chrono::milliseconds(3000), std::chrono::milliseconds(1000)};
};

// The time-outs of real serial links (tests shorten them).
CollectorTimeouts& CollectorLinkTimeouts();

// The device node of a port number, under VANTREL_DEV_ROOT when that is set.
std::optional<std::string> SerialNodeOfPort(int port);

// The port's serial node through termios, or nothing when it does not exist.
std::unique_ptr<ByteLink> OpenSerialCollectorLink(int port, int baud);

}  // namespace vt::dev
