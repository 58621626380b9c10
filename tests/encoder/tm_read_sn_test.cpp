// TM_ReadSn on the simulated 1-Wire adapter.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "simulated/simulated_backend.h"
#include "blank_cards.h"
#include "simulated/onewire/onewire_station.h"
#include "simulated/onewire/simulated_onewire.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

using vt::dev::OneWireStation;

constexpr int16_t kAdapterPort = 5;

class TmReadSn : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        station().attachAdapter(kAdapterPort);
        station().touchKey(rom_);
    }
    void TearDown() override {
        EXPECT_EQ(vt::dev::SimulatedOneWireLibrary().openSessions(), 0u);
        DeviceFolderFixture::TearDown();
    }
    static OneWireStation station() { return OneWireStation(); }
    static std::vector<int16_t> words(const vt::dev::RomNumber& rom) { return {rom.begin(), rom.end()}; }
    const vt::dev::RomNumber rom_ = vt::MakeRomNumber(0x01, {0x6C, 0x2D, 0x11, 0x0A, 0x00, 0x00});
};

TEST_F(TmReadSn, ReadsTheRegistrationNumberInSendingOrder) {
    std::array<int16_t, 8> data{kAdapterPort};
    ASSERT_EQ(TM_ReadSn(data.data()), VT_OK);
    EXPECT_EQ(std::vector<int16_t>(data.begin(), data.end()), words(rom_));
    EXPECT_EQ(station().romReads(), 1);
}

TEST_F(TmReadSn, ACorruptedBitFailsTheCheckAndTheNextReadOnTheSamePortSucceeds) {
    // The spoiled read leaves the family code in data[0]: the retry must still
    // use the port the caller gave.
    station().armCorruptBit(8 * 3 + 5);
    std::array<int16_t, 8> data{kAdapterPort};
    ASSERT_EQ(TM_ReadSn(data.data()), VT_OK);
    EXPECT_EQ(std::vector<int16_t>(data.begin(), data.end()), words(rom_));
    EXPECT_EQ(station().romReads(), 2);
}

TEST_F(TmReadSn, ANumberThatNeverChecksOutFailsAfterTenAttempts) {
    vt::dev::RomNumber damaged = rom_;
    damaged[7] ^= 0xFF;
    station().touchKey(damaged);
    std::array<int16_t, 8> data{kAdapterPort};
    EXPECT_EQ(TM_ReadSn(data.data()), VT_READ_WRITE_ERROR);
    EXPECT_EQ(station().romReads(), 10);
    EXPECT_EQ(data[7], damaged[7]);  // the words hold the last attempt
}

TEST_F(TmReadSn, NoKeyOrNoAdapterFails) {
    station().removeKey();
    std::array<int16_t, 8> data{kAdapterPort};
    EXPECT_EQ(TM_ReadSn(data.data()), VT_READ_WRITE_ERROR);
    EXPECT_EQ(data[1], 0);  // nothing read

    station().touchKey(rom_);
    data = {kAdapterPort + 1};
    EXPECT_EQ(TM_ReadSn(data.data()), VT_READ_WRITE_ERROR);
    EXPECT_EQ(station().romReads(), 0);
}

}  // namespace
