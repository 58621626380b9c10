// The contact reader library on PC/SC, through the private pcscd and its virtual
// reader, against the card in the simulated contact reader.
#include <gtest/gtest.h>

#include <array>

#include "cards/site_constants.h"
#include "simulated/contact/contact_reader_station.h"
#include "blank_cards.h"
#include "hardware/pcsc/card_commands.h"
#include "hardware/pcsc/pcsc_contact_reader.h"
#include "virtual_reader.h"
#include "simulated/vpcd/virtual_memory_card.h"

namespace {

using namespace vt::dev;

constexpr int16_t kPortIndex = 1;  // port 2: the virtual reader's second slot
const std::array<uint8_t, 3> kIdentity{0x11, 0x22, 0x33};
const std::array<uint8_t, 4> kPassword{0xE6, 0x94, 0x2B, 0x7D};

Sle4442::Psc sitePsc() {
    const auto& k = vt::Site().pscConstant;
    return {static_cast<uint8_t>(kIdentity[0] ^ k[0]), static_cast<uint8_t>(kIdentity[1] ^ k[1]),
            static_cast<uint8_t>(kIdentity[2] ^ k[2])};
}

class PcscContact : public vt::test::VirtualReader {
protected:
    void SetUp() override {
        VirtualReader::SetUp();
        station().attach(2);
    }
    void TearDown() override {
        if (handle_) reader_.ic_exit(handle_);
        EXPECT_EQ(reader_.openReaders(), 0u);
        VirtualReader::TearDown();
    }
    static ContactReaderStation station() { return ContactReaderStation(); }
    void insert(const ContactCard& card) {
        station().insert(card);
        present(std::make_unique<vpcd::VirtualMemoryCard>(), 1);
    }
    void insertSle4442() { insert(vt::PrepareSle4442(kIdentity, vt::Site().pscConstant, kPassword)); }
    void open() {
        handle_ = reader_.ic_init(kPortIndex, 9600);
        ASSERT_NE(handle_, 0);
        int16_t status = -1;
        ASSERT_EQ(reader_.get_status(handle_, &status), 0);
    }
    int16_t presentPsc(const Sle4442::Psc& psc) { return reader_.csc_4442(handle_, 3, psc.data()); }

    PcscContactReader reader_;
    int32_t handle_ = 0;
};

TEST_F(PcscContact, ReadsTheCardRecordAreaAndWritesItAfterThePscWithinOneConnection) {
    insertSle4442();
    open();
    std::array<uint8_t, 32> before{};
    ASSERT_EQ(reader_.srd_4442(handle_, 32, 32, before.data()), 0);
    std::array<uint8_t, 32> expected{};
    station().sle4442()->read(32, 32, expected.data());
    EXPECT_EQ(before, expected) << "the protection bytes the reader appends are not data";

    std::array<uint8_t, 28> record;
    for (int i = 0; i < 28; ++i) record[i] = static_cast<uint8_t>(0x40 + i);
    EXPECT_NE(reader_.swr_4442(handle_, 32, 28, record.data()), 0) << "no PSC presented yet";
    ASSERT_EQ(presentPsc(sitePsc()), 0);
    ASSERT_EQ(reader_.swr_4442(handle_, 32, 28, record.data()), 0);
    EXPECT_EQ(reader_.dv_beep(handle_, 15), 0);
    EXPECT_EQ(reader_.ic_exit(handle_), 0);
    handle_ = 0;

    std::array<uint8_t, 28> stored{};
    station().sle4442()->read(32, 28, stored.data());
    EXPECT_EQ(stored, record);
    EXPECT_EQ(commandsWith(pcsc::kInsSelectCardType), 1) << "the card type is selected once per connection";
}

TEST_F(PcscContact, AWrongPscIsPresentedOnceAndACardThatRefusedOneIsNeverOfferedTheCodeAgain) {
    // A card of another system: its PSC comes from another constant.
    auto other = vt::Site().pscConstant;
    other[1] ^= 0x5A;
    insert(vt::PrepareSle4442(kIdentity, other, kPassword));
    open();
    EXPECT_EQ(presentPsc(sitePsc()), PcscContactReader::kCardRefused);
    EXPECT_EQ(station().sle4442()->attemptsLeft(), 2);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(presentPsc(sitePsc()), PcscContactReader::kCardRefused);
    EXPECT_EQ(station().sle4442()->attemptsLeft(), 2) << "the card is never locked by this library";
    EXPECT_EQ(commandsWith(pcsc::kInsPresentCode), 1);
}

TEST_F(PcscContact, WithoutTheCounterTheCodeIsPresentedAndOnly9007IsAccepted) {
    // A reader that cannot read the error counter, and a card locked for good:
    // PRESENT CODE answers 90 00 there.
    auto locked = vt::PrepareSle4442(kIdentity, vt::Site().pscConstant, kPassword);
    for (int i = 0; i < Sle4442::kAttempts; ++i) locked.presentPsc({0, 0, 0});
    station().insert(locked);
    auto noCounter = [](const vpcd::Bytes& command, std::optional<vpcd::Bytes>& answer) {
        if (command.size() < 2 || command[1] != pcsc::kInsReadErrorCounter) return false;
        answer = vpcd::Response(pcsc::kSwUnknownInstruction);
        return true;
    };
    present(std::make_unique<vt::test::CardWithHook>(std::make_unique<vpcd::VirtualMemoryCard>(), noCounter), 1);
    open();
    EXPECT_EQ(presentPsc(sitePsc()), PcscContactReader::kCardRefused);
    EXPECT_EQ(commandsWith(pcsc::kInsPresentCode), 1);
    reader_.ic_exit(handle_);
    handle_ = 0;

    withdraw();
    station().insert(vt::PrepareSle4442(kIdentity, vt::Site().pscConstant, kPassword));
    present(std::make_unique<vt::test::CardWithHook>(std::make_unique<vpcd::VirtualMemoryCard>(), noCounter), 1);
    open();
    EXPECT_EQ(presentPsc(sitePsc()), 0);
}

TEST_F(PcscContact, Reads2049BytesOfA24c64DataCardAndTellsItFromAnSle4442) {
    Card24c64 card;
    for (std::size_t i = 0; i < card.memory.size(); ++i) card.memory[i] = static_cast<uint8_t>(i * 7 + i / 256);
    insert(card);
    open();
    ASSERT_EQ(reader_.chk_24c64(handle_), 0);
    std::vector<uint8_t> log(2049);
    ASSERT_EQ(reader_.srd_24c64(handle_, 0, 2049, log.data()), 0);
    EXPECT_TRUE(std::equal(log.begin(), log.end(), card.memory.begin()));
    reader_.ic_exit(handle_);
    handle_ = 0;

    withdraw();
    insertSle4442();
    open();
    EXPECT_NE(reader_.chk_24c64(handle_), 0);
}

TEST_F(PcscContact, ACardTakenOutInTheMiddleOfAWriteFailsTheWriteAndIsNoCardAfterwards) {
    station().insert(vt::PrepareSle4442(kIdentity, vt::Site().pscConstant, kPassword));
    auto leavesAtWrite = [](const vpcd::Bytes& command, std::optional<vpcd::Bytes>& answer) {
        if (command.size() < 2 || command[1] != pcsc::kInsWriteMemory) return false;
        ContactReaderStation().removeCard();
        answer.reset();
        return true;
    };
    present(std::make_unique<vt::test::CardWithHook>(std::make_unique<vpcd::VirtualMemoryCard>(), leavesAtWrite), 1);
    open();
    ASSERT_EQ(presentPsc(sitePsc()), 0);
    std::array<uint8_t, 28> record{};
    EXPECT_NE(reader_.swr_4442(handle_, 32, 28, record.data()), 0);
    ASSERT_TRUE(vt::test::WaitForCard(vt::test::ReaderOfSlot(1), false));
    std::array<uint8_t, 32> buffer{};
    EXPECT_EQ(reader_.srd_4442(handle_, 32, 32, buffer.data()), PcscContactReader::kNoCard);
}

TEST_F(PcscContact, NoCardAndNoReader) {
    present(std::make_unique<vpcd::VirtualMemoryCard>(), 1);  // the reader is empty
    open();
    int16_t status = -1;
    ASSERT_EQ(reader_.get_status(handle_, &status), 0);
    EXPECT_EQ(status, 0);
    std::array<uint8_t, 32> buffer{};
    EXPECT_EQ(reader_.srd_4442(handle_, 32, 32, buffer.data()), PcscContactReader::kNoCard);
    reader_.ic_exit(handle_);
    handle_ = 0;

    EXPECT_EQ(reader_.ic_init(4, 9600), 0) << "port 5 has no reader";
}

}  // namespace
