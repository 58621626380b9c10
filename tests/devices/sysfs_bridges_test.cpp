// The sysfs bridge backend over a fake sysfs tree.
#include "hardware/sysfs/sysfs_bridges.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "backend/device_backend.h"
#include "session/port_discovery.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

namespace fs = std::filesystem;

class SysfsTree : public vt::test::DeviceFolderFixture {
protected:
    fs::path root() const { return scratch_.path() / "sys"; }

    // A USB device with the given attributes (nullptr: attribute absent).
    fs::path usbDevice(const std::string& bus, const char* product, const char* serial, const char* vid,
                       const char* pid) {
        fs::path dev = "sys/devices/pci0000:00/0000:00:14.0/usb1/" + bus;
        if (product) scratch_.write(dev / "product", std::string(product) + "\n");
        if (serial) scratch_.write(dev / "serial", std::string(serial) + "\n");
        if (vid) scratch_.write(dev / "idVendor", std::string(vid) + "\n");
        if (pid) scratch_.write(dev / "idProduct", std::string(pid) + "\n");
        fs::create_directories(scratch_.path() / dev);
        return scratch_.path() / dev;
    }

    // /sys/class/tty/<name>/device -> target, as the kernel links it.
    void tty(const std::string& name, const fs::path& target) {
        fs::create_directories(target);
        fs::path entry = root() / "class" / "tty" / name;
        fs::create_directories(entry);
        fs::create_symlink(target, entry / "device");
    }

    // A usb-serial port: the tty sits below the device's interface.
    void usbSerial(const std::string& name, const fs::path& usb) { tty(name, usb / (usb.filename().string() + ":1.0") / name); }
    // A modem-class device: the tty's device is the interface itself.
    void usbModem(const std::string& name, const fs::path& usb) { tty(name, usb / (usb.filename().string() + ":1.0")); }

    void build() {
        usbSerial("ttyUSB1", usbDevice("1-2", "Mifare Card Lock Device", "0001", "10c4", "ea60"));
        usbSerial("ttyUSB0", usbDevice("1-1", "USB Data Pick Device", "0001", "10c4", "ea60"));
        usbModem("ttyACM0", usbDevice("1-3", "TEMIC Card Lock Device", nullptr, "1234", "00ab"));
        usbSerial("ttyUSB2", usbDevice("1-4", nullptr, "0002", "10c4", "ea60"));  // no product string
        usbSerial("ttyUSB150", usbDevice("1-5", "IC Card Lock Device", "0003", "10c4", "ea60"));  // no port number
        tty("ttyS0", root() / "devices" / "platform" / "serial8250" / "tty" / "ttyS0");  // not USB
        fs::create_directories(root() / "class" / "tty" / "tty0");  // virtual console: no device link
    }
};

TEST_F(SysfsTree, ListsTheUsbSerialDevicesInNameOrderWithTheirIdentity) {
    build();
    vt::dev::SysfsBridgeLibrary lib(root());
    uint32_t count = 0;
    ASSERT_EQ(lib.count(&count), vt::dev::kBridgeOk);
    ASSERT_EQ(count, 4u);  // ttyACM0, ttyUSB0, ttyUSB1, ttyUSB2

    struct Expect {
        const char* description;
        const char* serial;
        uint16_t vid, pid;
        int port;
    };
    const Expect expected[] = {
        {"TEMIC Card Lock Device", "", 0x1234, 0x00AB, 200},
        {"USB Data Pick Device", "0001", 0x10C4, 0xEA60, 100},
        {"Mifare Card Lock Device", "0001", 0x10C4, 0xEA60, 101},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        vt::dev::BridgeHandle h = 0;
        ASSERT_EQ(lib.open(i, &h), vt::dev::kBridgeOk);
        char text[256];
        uint8_t len = 0;
        ASSERT_EQ(lib.productDescription(h, text, &len), vt::dev::kBridgeOk);
        EXPECT_EQ(std::string(text, len), expected[i].description);
        ASSERT_EQ(lib.serialNumber(h, text, &len), vt::dev::kBridgeOk);
        EXPECT_EQ(std::string(text, len), expected[i].serial);
        uint16_t vid = 0, pid = 0;
        EXPECT_EQ(lib.vendorId(h, &vid), vt::dev::kBridgeOk);
        EXPECT_EQ(lib.productId(h, &pid), vt::dev::kBridgeOk);
        EXPECT_EQ(vid, expected[i].vid);
        EXPECT_EQ(pid, expected[i].pid);
        EXPECT_EQ(lib.close(h), vt::dev::kBridgeOk);
        EXPECT_EQ(lib.serialPortOf(i, vid, pid, expected[i].serial), expected[i].port);
        EXPECT_EQ(lib.productDescription(h, text, &len), vt::dev::kBridgeInvalidHandle);  // closed
    }
    vt::dev::BridgeHandle h = 0;
    EXPECT_NE(lib.open(3, &h), vt::dev::kBridgeOk);  // the device without a product string
    EXPECT_EQ(lib.open(4, &h), vt::dev::kBridgeInvalidIndex);
}

TEST_F(SysfsTree, DiscoveryAndEncodeInitRunOverIt) {
    build();
    vt::dev::ReplaceBackendForTesting(&vt::dev::HardwareBackend());  // its bridges are sysfs's
    ::setenv("VANTREL_SYSFS_ROOT", root().c_str(), 1);
    vt::ResetSessionForTesting();

    // Both bridges carry the factory serial 0001: each still gets its own tty.
    EXPECT_EQ(vt::BridgePortLookup("mifare card lock device"), 101);
    EXPECT_EQ(vt::BridgePortLookup("USB Data Pick Device"), 100);
    EXPECT_EQ(vt::BridgePortLookup("IC Card Lock Device"), -1);
    std::string found;
    EXPECT_EQ(vt::EncoderPortDiscovery(&found), VT_OK);
    EXPECT_EQ(found, "USB Data Pick Device");

    // Without the collector the TEMIC lock device, earlier in the list than the
    // Mifare one, is adopted.
    fs::remove_all(root() / "class" / "tty" / "ttyUSB0");
    std::filesystem::path file = scratch_.write("Zarimo.ini", "[Config]\r\nCommProt=2\r\nLockType=4\r\n");
    std::array<char, 256> buffer{};
    std::strncpy(buffer.data(), file.c_str(), buffer.size() - 1);
    EXPECT_EQ(EncodeInit(buffer.data()), VT_OK);
    EXPECT_EQ(vt::Session().port, 200);
    ::unsetenv("VANTREL_SYSFS_ROOT");
    vt::dev::ReplaceBackendForTesting(nullptr);
}

TEST_F(SysfsTree, AMissingTreeHasNoBridges) {
    vt::dev::SysfsBridgeLibrary lib(scratch_.path() / "nowhere");
    uint32_t count = 7;
    EXPECT_EQ(lib.count(&count), vt::dev::kBridgeOk);
    EXPECT_EQ(count, 0u);
}

}  // namespace
