// Encoder port discovery over the simulated workstation's USB bridges, and how
// EncodeInit adopts what it finds.
#include "session/port_discovery.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "simulated/bridge/sim_bridges.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

using nlohmann::json;

struct Bridge {
    std::string description;
    int port;
    std::string serial = "";
};

class DiscoveryTest : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        vt::ResetSessionForTesting();
    }

    void attach(const std::vector<Bridge>& bridges) {
        vt::dev::DeviceFolder folder;
        for (const Bridge& b : bridges) {
            vt::dev::BridgeInfo info;
            info.description = b.description;
            info.port = b.port;
            info.serial = b.serial;
            info.vid = vt::dev::kDefaultBridgeVid;
            info.pid = vt::dev::kDefaultBridgePid;
            vt::dev::AttachBridge(folder, info);
        }
    }

    // EncodeInit over a settings file whose CommProt is 2 (COM3).
    vt_result encodeInit() {
        std::filesystem::path file = scratch_.write("Zarimo.ini", "[Config]\r\nCommProt=2\r\nLockType=4\r\n");
        buffer_.fill('\0');
        std::strncpy(buffer_.data(), file.c_str(), buffer_.size() - 1);
        return EncodeInit(buffer_.data());
    }

    std::array<char, 256> buffer_{};
};

TEST_F(DiscoveryTest, NothingAttachedLeavesTheDiscoveredPortAlone) {
    vt::Session().discoveredPort = 42;
    std::string found = "unchanged";
    EXPECT_EQ(vt::EncoderPortDiscovery(&found), VT_ENCODER_CONN);
    EXPECT_EQ(found, "unchanged");
    EXPECT_EQ(vt::Session().discoveredPort, 42);
    EXPECT_EQ(vt::BridgePortLookup("Mifare Card Lock Device"), -1);
}

TEST_F(DiscoveryTest, TheFirstEntryOfTheListWinsAndDecidesWhatEncodeInitAdopts) {
    struct Case {
        const char* name;
        std::vector<Bridge> bridges;
        std::string found;  // empty: discovery fails
        int discovered;
        int sessionPort;  // 3 is CommProt's
    };
    const Case cases[] = {
        {"mifare lock device adopted", {{"Mifare Card Lock Device", 7}}, "Mifare Card Lock Device", 7, 7},
        {"temic lock device adopted", {{"TEMIC Card Lock Device", 12}}, "TEMIC Card Lock Device", 12, 12},
        {"letter case ignored", {{"mifare card LOCK device", 9}}, "Mifare Card Lock Device", 9, 9},
        {"a tool is found but not adopted", {{"Mifare Card Tools Device", 5}}, "Mifare Card Tools Device", 5, 3},
        {"a collector hides a lock device attached before it",
         {{"Mifare Card Lock Device", 4}, {"USB Data Pick Device", 6}}, "USB Data Pick Device", 6, 3},
        {"list order, not attach order",
         {{"Mifare Card Lock Device", 4}, {"TEMIC Card Lock Device", 8}}, "TEMIC Card Lock Device", 8, 8},
        {"two bridges with one description: the lower index",
         {{"Mifare Card Lock Device", 20}, {"Mifare Card Lock Device", 21}}, "Mifare Card Lock Device", 20, 20},
        {"a description that only starts like one", {{"Mifare Card Lock Device 2", 4}}, "", -1, 3},
        {"a USB bridge port", {{"Mifare Card Lock Device", 101}}, "Mifare Card Lock Device", 101, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vt::dev::DeviceFolder().remove(vt::dev::kBridgesDocument);
        vt::ResetSessionForTesting();
        attach(c.bridges);

        std::string found;
        EXPECT_EQ(vt::EncoderPortDiscovery(&found), c.found.empty() ? VT_ENCODER_CONN : VT_OK);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(vt::Session().discoveredPort, c.discovered);

        EXPECT_EQ(encodeInit(), VT_OK);
        EXPECT_EQ(vt::Session().port, c.sessionPort);
        EXPECT_EQ(static_cast<unsigned char>(buffer_[1]), c.sessionPort);
    }
}

TEST_F(DiscoveryTest, AdoptingTakesTheLowByteOfTheDiscoveredPort) {
    vt::dev::DeviceFolder().write(
        vt::dev::kBridgesDocument,
        json{{"bridges", {{{"description", "Mifare Card Lock Device"}, {"serial", "S1"}, {"vid", 1}, {"pid", 2}, {"port", 0x103}}}}});
    EXPECT_EQ(encodeInit(), VT_OK);
    EXPECT_EQ(vt::Session().discoveredPort, 0x103);
    EXPECT_EQ(vt::Session().port, 3);
}

TEST_F(DiscoveryTest, BridgesThatFailAreSkipped) {
    // A bridge that does not answer and a damaged entry come first; the working
    // bridge after them is still found.
    vt::dev::DeviceFolder().write(vt::dev::kBridgesDocument, json{{"bridges",
        {{{"description", "Mifare Card Lock Device"}, {"serial", "A"}, {"vid", 1}, {"pid", 2}, {"port", 5}, {"answers", false}},
         {{"description", "Mifare Card Lock Device"}, {"serial", "B"}, {"vid", "x"}, {"pid", 2}, {"port", 6}},
         {{"description", "Mifare Card Lock Device"}, {"serial", "C"}, {"vid", 1}, {"pid", 2}, {"port", 7}}}}});
    EXPECT_EQ(vt::BridgePortLookup("Mifare Card Lock Device"), 7);
}

TEST_F(DiscoveryTest, ADamagedBridgesDocumentMeansNoBridges) {
    scratch_.write("devices/bridges.json", "{ not json");
    EXPECT_EQ(vt::BridgePortLookup("Mifare Card Lock Device"), -1);
    EXPECT_EQ(encodeInit(), VT_OK);
    EXPECT_EQ(vt::Session().port, 3);
}

TEST_F(DiscoveryTest, PortsAreKeptByDeviceInstanceWithSpacesOfTheSerialAsUnderscores) {
    EXPECT_EQ(vt::dev::DeviceInstanceKey(0x10C4, 0xEA60, "AB 12"), "Vid_10c4&Pid_ea60&Mi_00\\AB_12_00");
    // "AB 12" and "ab_12" name one device instance, so the system reports the
    // first one's port for both.
    attach({{"USB Data Pick Device", 30, "ab_12"}, {"Mifare Card Lock Device", 31, "AB 12"}});
    EXPECT_EQ(vt::BridgePortLookup("Mifare Card Lock Device"), 30);
    attach({{"TEMIC Card Lock Device", 32, "AB 13"}});
    EXPECT_EQ(vt::BridgePortLookup("TEMIC Card Lock Device"), 32);
}

}  // namespace
