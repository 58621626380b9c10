// The 1-Wire library on the kernel's w1 bus, over a fake sysfs tree: the
// exchange TM_ReadSn makes (reset, Read ROM, eight read slots).
#include "hardware/w1/w1_onewire.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cards/protection.h"
#include "blank_cards.h"
#include "support/scratch_dir.h"

namespace {

using Rom = std::array<uint8_t, 8>;

class W1Tree : public ::testing::Test {
protected:
    std::filesystem::path root() const { return scratch_.path() / "sys"; }
    // Bus master n with the given slaves (their ids as the kernel stores them).
    void master(int n, const std::vector<std::pair<std::string, Rom>>& slaves) {
        std::string list;
        for (const auto& [name, rom] : slaves) {
            scratch_.write("sys/bus/w1/devices/" + name + "/id", std::string(rom.begin(), rom.end()));
            list += name + "\n";
        }
        scratch_.write("sys/bus/w1/devices/w1_bus_master" + std::to_string(n) + "/w1_master_slaves",
                       slaves.empty() ? "not found.\n" : list);
    }
    // What TM_ReadSn's exchange gets: presence, then the eight bytes.
    std::optional<Rom> readRom(vt::dev::W1OneWire& w1, int16_t port) {
        int32_t s = w1.TMExtendedStartSession(port, 1, nullptr);
        std::optional<Rom> out;
        if (s > 0 && w1.TMSetup(s) == 1 && w1.TMTouchReset(s) == 1) {
            w1.TMTouchByte(s, 0x33);
            Rom rom;
            for (auto& b : rom) b = static_cast<uint8_t>(w1.TMTouchByte(s, 0xFF));
            out = rom;
        }
        if (s > 0) w1.TMEndSession(s);
        return out;
    }
    vt::test::ScratchDir scratch_;
};

TEST_F(W1Tree, ReadsTheKeyOfTheBusMasterOfThePort) {
    Rom key = vt::MakeRomNumber(0x01, {0x6C, 0x2D, 0x11, 0x0A, 0x00, 0x00});
    master(1, {{"01-00000a112d6c", key}});
    master(2, {});
    vt::dev::W1OneWire w1(root());
    EXPECT_EQ(readRom(w1, 1), key);
    EXPECT_EQ(readRom(w1, 0), key) << "port 0 is the first adapter too";
    EXPECT_EQ(readRom(w1, 2), std::nullopt) << "no key on the second adapter: no presence pulse";
    EXPECT_EQ(w1.TMExtendedStartSession(3, 1, nullptr), 0) << "no third adapter";
    EXPECT_EQ(w1.openSessions(), 0u);
}

TEST_F(W1Tree, TwoKeysOnOneLineAnswerTogetherAndFailTheCrc) {
    Rom a = vt::MakeRomNumber(0x01, {0x6C, 0x2D, 0x11, 0x0A, 0x00, 0x00});
    Rom b = vt::MakeRomNumber(0x01, {0x13, 0x57, 0x9B, 0xDF, 0x00, 0x00});
    master(1, {{"01-00000a112d6c", a}, {"01-0000df9b5713", b}});
    vt::dev::W1OneWire w1(root());
    auto rom = readRom(w1, 1);
    ASSERT_TRUE(rom.has_value());
    for (std::size_t i = 0; i < rom->size(); ++i) EXPECT_EQ((*rom)[i], a[i] & b[i]);
    EXPECT_NE(vt::Crc8Maxim(rom->data(), 7), (*rom)[7]);
}

TEST_F(W1Tree, AKeyGoneBetweenResetAndReadLeavesTheLineHigh) {
    Rom key = vt::MakeRomNumber(0x01, {0x6C, 0x2D, 0x11, 0x0A, 0x00, 0x00});
    master(1, {{"01-00000a112d6c", key}});
    vt::dev::W1OneWire w1(root());
    int32_t s = w1.TMExtendedStartSession(1, 1, nullptr);
    ASSERT_EQ(w1.TMTouchReset(s), 1);
    std::filesystem::remove_all(root() / "bus/w1/devices/01-00000a112d6c");
    w1.TMTouchByte(s, 0x33);
    EXPECT_EQ(w1.TMTouchByte(s, 0xFF), 0xFF);
    w1.TMEndSession(s);
}

}  // namespace
