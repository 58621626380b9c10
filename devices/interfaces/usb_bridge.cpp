#include "interfaces/usb_bridge.h"

#include <algorithm>
#include <cstring>
#include <exception>


namespace vt::dev {
namespace {

// Copies text into a caller's buffer of the given size, as the bridge delivers it:
// at most size - 1 characters and a terminator, the count in a byte.
int deliverText(const std::string& text, char* buffer, std::size_t size, uint8_t* length) {
    if (buffer == nullptr || length == nullptr) return kBridgeDeviceError;
    std::size_t n = std::min({text.size(), size - 1, std::size_t{255}});
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *length = static_cast<uint8_t>(n);
    return kBridgeOk;
}

}  // namespace

const std::vector<BridgeInfo>& SnapshotBridgeLibrary::snapshot() {
    if (!haveSnapshot_) {
        try {
            bridges_ = enumerate();
        } catch (const std::exception&) {
            bridges_.clear();  // an unreadable workstation has no bridges
        }
        open_.assign(bridges_.size(), false);
        haveSnapshot_ = true;
    }
    return bridges_;
}

int SnapshotBridgeLibrary::count(uint32_t* count) {
    haveSnapshot_ = false;  // counting looks at the bus afresh
    uint32_t n = static_cast<uint32_t>(snapshot().size());
    if (count == nullptr) return kBridgeDeviceError;
    *count = n;
    return kBridgeOk;
}

int SnapshotBridgeLibrary::open(uint32_t index, BridgeHandle* handle) {
    if (handle == nullptr) return kBridgeDeviceError;
    if (index >= snapshot().size()) return kBridgeInvalidIndex;
    if (!bridges_[index].answers) return kBridgeDeviceError;
    open_[index] = true;
    *handle = index + 1;  // 0 is never a valid handle
    return kBridgeOk;
}

const BridgeInfo* SnapshotBridgeLibrary::opened(BridgeHandle handle) const {
    if (handle == 0 || handle > bridges_.size() || !open_[handle - 1]) return nullptr;
    return &bridges_[handle - 1];
}

int SnapshotBridgeLibrary::productDescription(BridgeHandle handle, char* buffer, uint8_t* length) {
    const BridgeInfo* b = opened(handle);
    if (b == nullptr) return kBridgeInvalidHandle;
    return deliverText(b->description, buffer, kBridgeDescriptionBuffer, length);
}

int SnapshotBridgeLibrary::serialNumber(BridgeHandle handle, char* buffer, uint8_t* length) {
    const BridgeInfo* b = opened(handle);
    if (b == nullptr) return kBridgeInvalidHandle;
    return deliverText(b->serial, buffer, kBridgeSerialBuffer, length);
}

int SnapshotBridgeLibrary::vendorId(BridgeHandle handle, uint16_t* vid) {
    const BridgeInfo* b = opened(handle);
    if (b == nullptr) return kBridgeInvalidHandle;
    if (vid == nullptr) return kBridgeDeviceError;
    *vid = b->vid;
    return kBridgeOk;
}

int SnapshotBridgeLibrary::productId(BridgeHandle handle, uint16_t* pid) {
    const BridgeInfo* b = opened(handle);
    if (b == nullptr) return kBridgeInvalidHandle;
    if (pid == nullptr) return kBridgeDeviceError;
    *pid = b->pid;
    return kBridgeOk;
}

int SnapshotBridgeLibrary::close(BridgeHandle handle) {
    if (opened(handle) == nullptr) return kBridgeInvalidHandle;
    open_[handle - 1] = false;
    return kBridgeOk;
}

}  // namespace vt::dev
