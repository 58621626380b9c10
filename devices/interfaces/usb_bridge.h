// The USB-to-serial bridge library: enumerates the attached bridges and reads the
// identity each one carries (product description, serial number, vendor and
// product ID), and tells which serial port a bridge is reached on.
//
// Every operation answers 0 on success and a non-zero code on failure, as the
// bridge vendor's library does; text comes back as 8-bit characters with its
// length in a byte. Which bridges are seen follows the device backend
// (backend/device_backend.h):
//   hardware   the USB serial devices of this machine, from sysfs (sysfs_bridges.h)
//   simulated  the bridges attached to the simulated workstation (document
//              "bridges" in the device folder; see sim_bridges.h)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vt::dev {

using BridgeHandle = uint32_t;

inline constexpr int kBridgeOk = 0;
inline constexpr int kBridgeInvalidIndex = 1;   // no bridge at that index
inline constexpr int kBridgeInvalidHandle = 2;  // handle not open
inline constexpr int kBridgeDeviceError = 3;    // the bridge did not answer

// Buffer sizes the callers provide.
inline constexpr std::size_t kBridgeDescriptionBuffer = 128;
inline constexpr std::size_t kBridgeSerialBuffer = 256;

class UsbBridgeLibrary {
public:
    virtual ~UsbBridgeLibrary() = default;

    // Number of attached bridges; indexes run from 0 to count - 1.
    virtual int count(uint32_t* count) = 0;
    virtual int open(uint32_t index, BridgeHandle* handle) = 0;
    // buffer: kBridgeDescriptionBuffer bytes; *length: characters delivered.
    virtual int productDescription(BridgeHandle handle, char* buffer, uint8_t* length) = 0;
    // buffer: kBridgeSerialBuffer bytes; *length: characters delivered.
    virtual int serialNumber(BridgeHandle handle, char* buffer, uint8_t* length) = 0;
    virtual int vendorId(BridgeHandle handle, uint16_t* vid) = 0;
    virtual int productId(BridgeHandle handle, uint16_t* pid) = 0;
    virtual int close(BridgeHandle handle) = 0;

    // The serial port number (1 = COM1, see interfaces/port_numbers.h) on which the
    // system reaches the bridge at index, which identifies itself with vid, pid
    // and serial; -1 when the system knows none. The bridge need not be open.
    virtual int serialPortOf(uint32_t index, uint16_t vid, uint16_t pid, std::string_view serial) = 0;
};

// What a backend knows of one attached bridge.
struct BridgeInfo {
    std::string description;
    std::string serial;
    uint16_t vid = 0;
    uint16_t pid = 0;
    int port = -1;  // serial port number, -1 when the system assigned none
    bool answers = true;  // false: the bridge is listed but fails to open
};

// The bridges of this process's device backend.
std::unique_ptr<UsbBridgeLibrary> OpenUsbBridgeLibrary();

// The common part of the backends: a snapshot of the attached bridges taken when
// they are counted (or first opened), handles that index into it.
class SnapshotBridgeLibrary : public UsbBridgeLibrary {
public:
    int count(uint32_t* count) override;
    int open(uint32_t index, BridgeHandle* handle) override;
    int productDescription(BridgeHandle handle, char* buffer, uint8_t* length) override;
    int serialNumber(BridgeHandle handle, char* buffer, uint8_t* length) override;
    int vendorId(BridgeHandle handle, uint16_t* vid) override;
    int productId(BridgeHandle handle, uint16_t* pid) override;
    int close(BridgeHandle handle) override;

protected:
    // The attached bridges, in index order. May throw: the caller turns that into
    // a failed operation.
    virtual std::vector<BridgeInfo> enumerate() = 0;

    const std::vector<BridgeInfo>& snapshot();

private:
    const BridgeInfo* opened(BridgeHandle handle) const;

    bool haveSnapshot_ = false;
    std::vector<BridgeInfo> bridges_;
    std::vector<bool> open_;  // per index
};

}  // namespace vt::dev
