// The Mifare reader library on PC/SC, through the private pcscd and its virtual
// reader, against the card on the simulated encoder.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "drivers/mifare_card_io.h"
#include "drivers/mifare_preparation.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "hardware/pcsc/card_commands.h"
#include "hardware/pcsc/pcsc_rc500.h"
#include "hardware/pcsc/pcsc_session.h"
#include "virtual_reader.h"
#include "simulated/vpcd/virtual_mifare_card.h"

namespace {

using namespace vt::dev;

constexpr MifareUid kUid = {0x5C, 0x91, 0x0E, 0xA7};
constexpr uint32_t kSerial = 0xA70E915C;
constexpr uint8_t kSector = 1;

class PcscMifare : public vt::test::VirtualReader {
protected:
    void SetUp() override {
        VirtualReader::SetUp();
        change([](MifareEncoderState& s) { s.port = 1; });
    }
    void TearDown() override {
        reader_.RC500_232_exit();
        VirtualReader::TearDown();
    }
    static void change(const std::function<void(MifareEncoderState&)>& fn) {
        UpdateMifareEncoder(DeviceFolder(), [&](MifareEncoderState& s) {
            fn(s);
            return true;
        });
    }
    static MifareEncoderState state() { return ReadMifareEncoder(DeviceFolder()); }
    // A card prepared for this site on sector 1, on the encoder, in the reader.
    void presentPrepared() {
        auto chip = MifareClassic1K::Factory(kUid);
        auto blocks = vt::PreparedSectorBlocks(kUid, vt::PreparationPassword(0, 0), {}, false);
        for (int k = 0; k < 4; ++k) chip.rawBlock(kSector * 4 + k) = blocks[k];
        change([&](MifareEncoderState& s) { s.placeCard(chip); });
        present(std::make_unique<vpcd::VirtualMifareCard>());
    }
    static vt::MifareKey sectorKey() { return vt::DeriveSectorKey(kUid, vt::PreparationPassword(0, 0)); }
    // init, config, request, anticollision, select: the serial (0 on failure).
    uint32_t selectCard() {
        uint8_t answer[4];
        uint32_t serial = 0;
        if (reader_.RC500_232_init(1, 19200) != kRc500Ok || reader_.RC500_232_config() != kRc500Ok) return 0;
        EXPECT_EQ(reader_.RC500_232_request(kRc500RequestAll, answer), kRc500Ok);
        EXPECT_EQ(reader_.RC500_232_anticoll(0, &serial), kRc500Ok);
        EXPECT_EQ(reader_.RC500_232_select(serial, answer), kRc500Ok);
        return serial;
    }

    PcscRc500 reader_;
};

TEST_F(PcscMifare, ACardSessionWritesAndReadsBlocksLoadingItsKeyOnce) {
    change([](MifareEncoderState& s) { s.placeCard(MifareClassic1K::Factory(kUid)); });
    present(std::make_unique<vpcd::VirtualMifareCard>());
    ASSERT_EQ(selectCard(), kSerial);
    EXPECT_EQ(reader_.reader(), vt::test::ReaderOfSlot(0));
    MifareBlock data;
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(reader_.RC500_232_authkey(kRc500KeyA, kSector, kTransportKey.data()), kRc500Ok);
    ASSERT_EQ(reader_.RC500_232_write(4, data.data()), kRc500Ok);
    ASSERT_EQ(reader_.RC500_232_authkey(kRc500KeyA, kSector, kTransportKey.data()), kRc500Ok);
    MifareBlock back{};
    ASSERT_EQ(reader_.RC500_232_read(4, back.data()), kRc500Ok);
    EXPECT_EQ(back, data);
    reader_.RC500_232_alarm(1, 37, 3, 1);  // the virtual reader has no signal: nothing is sent
    reader_.RC500_232_reset(0);
    reader_.RC500_232_close();
    reader_.RC500_232_exit();

    EXPECT_EQ(state().card->chip.memory()[4], data);
    EXPECT_EQ(commandsWith(pcsc::kInsLoadKeys), 1);
    EXPECT_EQ(commandsWith(pcsc::kInsGeneralAuthenticate), 2);
    EXPECT_EQ(commandsWith(pcsc::kInsReaderControl), 0);
}

TEST_F(PcscMifare, ARefusedKeyAnswersKeyRefusedAndTheCardOpensWithItsKeyAfterReselecting) {
    presentPrepared();
    ASSERT_EQ(selectCard(), kSerial);
    EXPECT_EQ(reader_.RC500_232_authkey(kRc500KeyA, kSector, kTransportKey.data()), kRc500AuthFailed);
    uint8_t block[16];
    EXPECT_NE(reader_.RC500_232_read(4, block), kRc500Ok) << "the card is idle after the refusal";

    reader_.RC500_232_reset(0);
    reader_.RC500_232_close();
    ASSERT_EQ(reader_.RC500_232_config(), kRc500Ok);
    uint8_t answer[4];
    uint32_t serial = 0;
    ASSERT_EQ(reader_.RC500_232_request(kRc500RequestAll, answer), kRc500Ok);
    ASSERT_EQ(reader_.RC500_232_anticoll(0, &serial), kRc500Ok);
    ASSERT_EQ(reader_.RC500_232_select(serial, answer), kRc500Ok);
    ASSERT_EQ(reader_.RC500_232_authkey(kRc500KeyA, kSector, sectorKey().data()), kRc500Ok);
    EXPECT_EQ(reader_.RC500_232_read(4, block), kRc500Ok);
}

TEST_F(PcscMifare, NoCardOnTheEncoderIsNoCard) {
    present(std::make_unique<vpcd::VirtualMifareCard>());  // nothing lies on the encoder
    ASSERT_EQ(reader_.RC500_232_init(1, 19200), kRc500Ok);
    ASSERT_EQ(reader_.RC500_232_config(), kRc500Ok);
    uint8_t answer[4];
    EXPECT_EQ(reader_.RC500_232_request(kRc500RequestAll, answer), kRc500NoCard);
}

TEST_F(PcscMifare, APortBeyondTheReadersIsNoReader) {
    EXPECT_EQ(reader_.RC500_232_init(5, 19200), kRc500NoReader);
    EXPECT_EQ(reader_.RC500_232_config(), kRc500NoReader);
}

TEST_F(PcscMifare, PcscdGoingAwayIsNoReaderInTheMiddleOfASessionAndAtTheNext) {
    change([](MifareEncoderState& s) { s.placeCard(MifareClassic1K::Factory(kUid)); });
    present(std::make_unique<vpcd::VirtualMifareCard>());
    ASSERT_EQ(selectCard(), kSerial);
    ASSERT_EQ(vt::test::PcscdVirtual("stop"), 0);
    EXPECT_EQ(reader_.RC500_232_authkey(kRc500KeyA, kSector, kTransportKey.data()), kRc500NoReader);
    reader_.RC500_232_exit();
    EXPECT_EQ(reader_.RC500_232_init(1, 19200), kRc500NoReader);
    EXPECT_EQ(reader_.RC500_232_config(), kRc500NoReader);
    reader_.RC500_232_exit();
    ASSERT_EQ(vt::test::PcscdVirtual("start"), 0);
}

TEST_F(PcscMifare, APortNamedReaderIsUsedAndAMissingNamedReaderIsNoReader) {
    change([](MifareEncoderState& s) { s.placeCard(MifareClassic1K::Factory(kUid)); });
    present(std::make_unique<vpcd::VirtualMifareCard>());
    ::setenv("VANTREL_PCSC_PORT7", vt::test::ReaderOfSlot(0).c_str(), 1);
    EXPECT_EQ(reader_.RC500_232_init(7, 19200), kRc500Ok);
    EXPECT_EQ(reader_.reader(), vt::test::ReaderOfSlot(0));
    reader_.RC500_232_exit();
    ::setenv("VANTREL_PCSC_PORT1", "No Such Reader 00 00", 1);
    EXPECT_EQ(reader_.RC500_232_init(1, 19200), kRc500NoReader) << "no other reader stands in";
    ::unsetenv("VANTREL_PCSC_PORT1");
    ::unsetenv("VANTREL_PCSC_PORT7");
}

TEST_F(PcscMifare, ACardTakenOffInTheMiddleOfAWriteFailsTheWriteAndIsGone) {
    change([](MifareEncoderState& s) {
        s.placeCard(MifareClassic1K::Factory(kUid));
        s.faults.writesBeforeRemoval = 1;
    });
    present(std::make_unique<vpcd::VirtualMifareCard>());
    ASSERT_EQ(selectCard(), kSerial);
    ASSERT_EQ(reader_.RC500_232_authkey(kRc500KeyA, kSector, kTransportKey.data()), kRc500Ok);
    MifareBlock data;
    data.fill(0x5A);
    EXPECT_EQ(reader_.RC500_232_write(4, data.data()), kRc500Ok);
    EXPECT_NE(reader_.RC500_232_write(5, data.data()), kRc500Ok);
    EXPECT_NE(reader_.RC500_232_write(6, data.data()), kRc500Ok);

    auto s = state();
    EXPECT_FALSE(s.card.has_value());
    ASSERT_TRUE(s.removedCard.has_value());
    EXPECT_EQ(s.removedCard->chip.memory()[4], data);
    EXPECT_EQ(s.removedCard->chip.memory()[5], MifareBlock{}) << "the interrupted block keeps what it held";
    ASSERT_TRUE(vt::test::WaitForCard(vt::test::ReaderOfSlot(0), false));
    reader_.RC500_232_reset(0);
    reader_.RC500_232_close();
    ASSERT_EQ(reader_.RC500_232_config(), kRc500Ok);
    uint8_t answer[4];
    EXPECT_EQ(reader_.RC500_232_request(kRc500RequestAll, answer), kRc500NoCard);
}

}  // namespace
