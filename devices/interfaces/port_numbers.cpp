#include "interfaces/port_numbers.h"

#include <array>
#include <charconv>

namespace vt::dev {
namespace {

struct Range {
    std::string_view prefix;  // device name without the number
    int first;                // port number of device 0
    int count;                // devices in the range
};

constexpr std::array<Range, 3> kRanges{{
    {"ttyS", 1, 99},
    {"ttyUSB", 100, 100},
    {"ttyACM", 200, 56},
}};

constexpr std::string_view kDevDir = "/dev/";

}  // namespace

std::optional<std::string> DeviceNodeOfPort(int port) {
    for (const Range& r : kRanges)
        if (port >= r.first && port < r.first + r.count)
            return std::string(kDevDir) + std::string(r.prefix) + std::to_string(port - r.first);
    return std::nullopt;
}

std::optional<int> PortOfDeviceNode(std::string_view node) {
    if (node.starts_with(kDevDir)) node.remove_prefix(kDevDir.size());
    for (const Range& r : kRanges) {
        if (!node.starts_with(r.prefix)) continue;
        std::string_view digits = node.substr(r.prefix.size());
        // One canonical spelling per device: no sign, no leading zero.
        if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
        int n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        if (n < 0 || n >= r.count) return std::nullopt;
        return r.first + n;
    }
    return std::nullopt;
}

}  // namespace vt::dev
