#include "hardware/sysfs/sysfs_bridges.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "hardware/sysfs/sysfs_attribute.h"
#include "interfaces/port_numbers.h"

namespace vt::dev {
namespace {

namespace fs = std::filesystem;

// From the tty's device to the USB device: usb-serial ports sit below their
// interface (two levels), modem-class ttys are the interface itself (one level).
constexpr int kLevelsToUsbDevice = 3;

// A text attribute without its line end.
std::optional<std::string> readAttribute(const fs::path& file) {
    std::optional<std::string> text = ReadSysfsAttribute(file);
    if (!text) return std::nullopt;
    std::string& s = *text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

std::optional<uint16_t> readHex16(const fs::path& file) {
    auto text = readAttribute(file);
    if (!text || text->empty()) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
    if (ec != std::errc() || end != text->data() + text->size() || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::optional<fs::path> usbDeviceOf(const fs::path& ttyDevice) {
    std::error_code ec;
    fs::path p = fs::canonical(ttyDevice, ec);
    if (ec) return std::nullopt;
    for (int level = 0; level <= kLevelsToUsbDevice && p.has_relative_path(); ++level, p = p.parent_path())
        if (fs::exists(p / "idVendor", ec)) return p;
    return std::nullopt;
}

}  // namespace

fs::path SysfsRoot() {
    const char* env = std::getenv("VANTREL_SYSFS_ROOT");
    return env && *env ? fs::path(env) : fs::path("/sys");
}

std::vector<BridgeInfo> SysfsBridgeLibrary::enumerate() {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root_ / "class" / "tty", ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());

    std::vector<BridgeInfo> bridges;
    for (const std::string& name : names) {
        std::optional<int> port = PortOfDeviceNode(name);
        if (!port) continue;
        std::optional<fs::path> usb = usbDeviceOf(root_ / "class" / "tty" / name / "device");
        if (!usb) continue;
        BridgeInfo b;
        b.port = *port;
        auto product = readAttribute(*usb / "product");
        auto vid = readHex16(*usb / "idVendor");
        auto pid = readHex16(*usb / "idProduct");
        b.description = product.value_or("");
        b.serial = readAttribute(*usb / "serial").value_or("");
        b.vid = vid.value_or(0);
        b.pid = pid.value_or(0);
        // A device without a product string or IDs cannot be told apart: it is
        // listed, but does not open.
        b.answers = product && vid && pid;
        bridges.push_back(std::move(b));
    }
    return bridges;
}

int SysfsBridgeLibrary::serialPortOf(uint32_t index, uint16_t, uint16_t, std::string_view) {
    const std::vector<BridgeInfo>& bridges = snapshot();
    return index < bridges.size() ? bridges[index].port : -1;
}

}  // namespace vt::dev
