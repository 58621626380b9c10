#include "hardware/collector/collector_link.h"

#include <cstdlib>
#include <filesystem>

#include "interfaces/port_numbers.h"
#include "hardware/serial/termios_link.h"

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

std::unique_ptr<ByteLink> OpenSerialCollectorLink(int port, int baud) {
    auto node = SerialNodeOfPort(port);
    std::error_code ec;
    if (!node || !std::filesystem::exists(*node, ec)) return nullptr;
    return TermiosLink::Open(*node, baud);
}

}  // namespace vt::dev
