// Sysfs attributes that are not what sysfs puts there — a FIFO nobody writes to,
// a device node that never ends, a file larger than any attribute — in a fake
// tree: the 1-Wire and USB bridge readers take them as unreadable and go on,
// at once, instead of waiting or reading without end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "blank_cards.h"
#include "hardware/sysfs/sysfs_attribute.h"
#include "hardware/sysfs/sysfs_bridges.h"
#include "hardware/w1/w1_onewire.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kNoHang = std::chrono::seconds(5);  // far beyond reading a small file

// Puts something in place of the attribute file.
using Plant = std::function<void(const fs::path& file)>;

struct Hostile {
    const char* what;
    Plant plant;
};

const Hostile kHostiles[] = {
    {"a FIFO nobody writes to", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
    {"a link to a device that never ends", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
    {"a folder", [](const fs::path& f) { fs::create_directories(f); }},
};

TEST(SysfsHostileFiles, AnAttributeReadIsBoundedAndTakesRegularFilesOnly) {
    vt::test::ScratchDir scratch;
    for (const Hostile& h : kHostiles) {
        SCOPED_TRACE(h.what);
        fs::path f = scratch.path() / "attribute";
        fs::remove_all(f);
        h.plant(f);
        auto start = Clock::now();
        EXPECT_EQ(vt::dev::ReadSysfsAttribute(f), std::nullopt);
        EXPECT_LT(Clock::now() - start, kNoHang);
    }
    fs::remove_all(scratch.path() / "attribute");
    scratch.write("attribute", std::string(3 * vt::dev::kMaxAttributeBytes, 'x'));
    EXPECT_EQ(vt::dev::ReadSysfsAttribute(scratch.path() / "attribute")->size(), vt::dev::kMaxAttributeBytes);
}

TEST(SysfsHostileFiles, AKeyWhoseIdIsNoFileIsNotOnTheLine) {
    for (const Hostile& h : kHostiles) {
        SCOPED_TRACE(h.what);
        vt::test::ScratchDir scratch;
        fs::path root = scratch.path() / "sys";
        auto key = vt::MakeRomNumber(0x01, {0x6C, 0x2D, 0x11, 0x0A, 0x00, 0x00});
        scratch.write("sys/bus/w1/devices/01-00000a112d6c/id", std::string(key.begin(), key.end()));
        fs::create_directories(root / "bus/w1/devices/01-0000df9b5713");
        h.plant(root / "bus/w1/devices/01-0000df9b5713/id");
        scratch.write("sys/bus/w1/devices/w1_bus_master1/w1_master_slaves", "01-00000a112d6c\n01-0000df9b5713\n");

        vt::dev::W1OneWire w1(root);
        auto start = Clock::now();
        int32_t s = w1.TMExtendedStartSession(1, 1, nullptr);
        ASSERT_EQ(w1.TMTouchReset(s), 1);
        w1.TMTouchByte(s, 0x33);
        std::array<uint8_t, 8> rom{};
        for (auto& b : rom) b = static_cast<uint8_t>(w1.TMTouchByte(s, 0xFF));
        w1.TMEndSession(s);
        EXPECT_LT(Clock::now() - start, kNoHang);
        EXPECT_EQ(rom, key) << "only the readable key answers";
    }
}

TEST(SysfsHostileFiles, ABridgeWhoseProductIsNoFileIsListedButDoesNotOpen) {
    for (const Hostile& h : kHostiles) {
        SCOPED_TRACE(h.what);
        vt::test::ScratchDir scratch;
        fs::path root = scratch.path() / "sys";
        fs::path usb = root / "devices/pci0000:00/usb1/1-1";
        scratch.write("sys/devices/pci0000:00/usb1/1-1/idVendor", "10c4\n");
        scratch.write("sys/devices/pci0000:00/usb1/1-1/idProduct", "ea60\n");
        h.plant(usb / "product");
        fs::path tty = usb / "1-1:1.0" / "ttyUSB0";
        fs::create_directories(tty);
        fs::create_directories(root / "class/tty/ttyUSB0");
        fs::create_symlink(tty, root / "class/tty/ttyUSB0/device");

        vt::dev::SysfsBridgeLibrary lib(root);
        auto start = Clock::now();
        uint32_t count = 0;
        ASSERT_EQ(lib.count(&count), vt::dev::kBridgeOk);
        EXPECT_LT(Clock::now() - start, kNoHang);
        EXPECT_EQ(count, 1u);
        vt::dev::BridgeHandle handle = 0;
        EXPECT_NE(lib.open(0, &handle), vt::dev::kBridgeOk) << "a device without a product string does not open";
    }
}

}  // namespace
