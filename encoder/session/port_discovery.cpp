#include "session/port_discovery.h"

#include <algorithm>
#include <array>
#include <exception>

#include "interfaces/usb_bridge.h"
#include "session/session.h"
#include "text/equals_ignore_case.h"

namespace vt {
namespace {

// The devices that can be attached through a bridge, in the order they are
// searched: the first one attached wins, so an attached collector hides a lock
// device.
constexpr std::array<const char*, 9> kBridgeDescriptions = {
    kDescDataPick,
    "IC Card Lock Device",
    "IC Card Tools Device",
    "TM Card Lock Device",
    "TM Card Tools Device",
    kDescTemicLock,
    "TEMIC Card Tools Device",
    kDescMifareLock,
    "Mifare Card Tools Device",
};

// Closes an opened bridge on every path.
class OpenedBridge {
public:
    OpenedBridge(dev::UsbBridgeLibrary& lib, uint32_t index) : lib_(lib) {
        open_ = lib_.open(index, &handle_) == dev::kBridgeOk;
    }
    ~OpenedBridge() {
        if (open_) lib_.close(handle_);
    }
    OpenedBridge(const OpenedBridge&) = delete;
    OpenedBridge& operator=(const OpenedBridge&) = delete;

    bool isOpen() const { return open_; }
    dev::BridgeHandle handle() const { return handle_; }

private:
    dev::UsbBridgeLibrary& lib_;
    dev::BridgeHandle handle_ = 0;
    bool open_ = false;
};

struct BridgeIdentity {
    std::string serial;
    uint16_t vid = 0;
    uint16_t pid = 0;
};

// Reads the identity of the bridge at index when its description is the wanted
// one; false when it is not or any read fails.
bool matchBridge(dev::UsbBridgeLibrary& lib, uint32_t index, std::string_view wanted, BridgeIdentity& id) {
    OpenedBridge bridge(lib, index);
    if (!bridge.isOpen()) return false;
    char text[dev::kBridgeSerialBuffer] = {};
    uint8_t length = 0;
    if (lib.productDescription(bridge.handle(), text, &length) != dev::kBridgeOk) return false;
    std::string_view description(text, std::min<std::size_t>(length, dev::kBridgeDescriptionBuffer - 1));
    if (!vt::EqualsIgnoreCase(description, wanted)) return false;
    length = 0;
    if (lib.serialNumber(bridge.handle(), text, &length) != dev::kBridgeOk) return false;
    id.serial.assign(text, std::min<std::size_t>(length, dev::kBridgeSerialBuffer - 1));
    return lib.vendorId(bridge.handle(), &id.vid) == dev::kBridgeOk &&
           lib.productId(bridge.handle(), &id.pid) == dev::kBridgeOk;
}

int lookup(const std::string& description) {
    std::unique_ptr<dev::UsbBridgeLibrary> lib = dev::OpenUsbBridgeLibrary();
    if (!lib) return -1;
    uint32_t count = 0;
    lib->count(&count);  // a failed count leaves 0: nothing is attached
    for (uint32_t index = 0; index < count; ++index) {
        BridgeIdentity id;
        if (!matchBridge(*lib, index, description, id)) continue;
        int port = lib->serialPortOf(index, id.vid, id.pid, id.serial);
        return port >= 0 ? port : -1;
    }
    return -1;
}

}  // namespace

int BridgePortLookup(const std::string& description) {
    try {
        return lookup(description);
    } catch (const std::exception&) {
        return -1;  // nothing may escape into the C interface
    }
}

int16_t EncoderPortDiscovery(std::string* description) {
    for (const char* entry : kBridgeDescriptions) {
        int port = BridgePortLookup(entry);
        if (port == -1) continue;
        Session().discoveredPort = static_cast<int16_t>(port);
        if (description) *description = entry;
        return VT_OK;
    }
    return VT_ENCODER_CONN;
}

bool AdoptDiscoveredLockDevicePort() {
    std::string found;
    if (EncoderPortDiscovery(&found) != VT_OK) return false;
    if (found != kDescMifareLock && found != kDescTemicLock) return false;
    Session().port = static_cast<uint8_t>(Session().discoveredPort & 0xFF);
    return true;
}

}  // namespace vt
