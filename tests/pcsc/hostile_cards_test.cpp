// Cards that answer as no honest card does, through the private pcscd, against
// the library's calls on its hardware backend: wrong lengths, success words
// without data, answers in another dialect's words, a UID that changes between
// commands, the answer to reset of another card, and a card that does not answer
// at all. Each row says what the call answers; none of them writes the card, and
// none holds the call beyond the bound of a card command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "backend/device_backend.h"
#include "blank_cards.h"
#include "cards/site_constants.h"
#include "drivers/mifare_preparation.h"
#include "hardware/pcsc/card_commands.h"
#include "session/session.h"
#include "simulated/contact/contact_reader_station.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "simulated/vpcd/virtual_memory_card.h"
#include "simulated/vpcd/virtual_mifare_card.h"
#include "vantrel.h"
#include "virtual_reader.h"

namespace {

using namespace vt::dev;
using vpcd::Bytes;
using Clock = std::chrono::steady_clock;

using vt::test::kMifareSector;
using vt::test::kMifareUid;
using vt::test::kSystemPassword;
const std::array<uint8_t, 3> kIdentity = {0x11, 0x22, 0x33};
// Far beyond a command's bound, yet short of a hung call: proves none hangs.
constexpr auto kNoHang = std::chrono::seconds(5);

enum class Op { Read, MakeGuest, Prepare };

int16_t run(Op op) {
    int16_t cardId[8] = {}, none[4] = {}, rooms[12] = {301}, info[2] = {}, copy = 0, kind = 0, areaNo = 0;
    int16_t start[6] = {2026, 5, 22, 14, 0}, end[6] = {2026, 5, 23, 12, 0};
    int16_t prepare[11] = {kMifareSector, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    switch (op) {
        case Op::Read: return ReadCard(cardId, none, &areaNo, none, none, rooms, &copy, &kind, none, start, end);
        case Op::MakeGuest: return MakeGuestCard(cardId, none, 0, none, none, rooms, 0, info, none, start, end);
        case Op::Prepare: return M1EncryptCard_fx(prepare);
    }
    return 0;
}

bool is(const Bytes& c, uint8_t ins) { return c.size() > 1 && c[0] == pcsc::kClass && c[1] == ins; }
Bytes withSw(Bytes data, uint16_t sw) { return vpcd::Response(sw, data); }

class HostileCards : public vt::test::VirtualReader {
protected:
    void SetUp() override {
        VirtualReader::SetUp();
        vt::test::UseMifareEncoderOnHardware();
    }
    void TearDown() override {
        release_ = true;  // a card holding back an answer gives it now
        VirtualReader::TearDown();
        ReplaceBackendForTesting(nullptr);
    }
    // A card of this site on the encoder (prepared and empty), in the reader of
    // port 1, answering through hook.
    void presentMifare(vt::test::CardWithHook::Hook hook, std::optional<Bytes> atr = std::nullopt) {
        auto chip = MifareClassic1K::Factory(kMifareUid);
        auto blocks = vt::PreparedSectorBlocks(kMifareUid, vt::PreparationPassword(0, 0), {}, false);
        for (int k = 0; k < 4; ++k) chip.rawBlock(kMifareSector * 4 + k) = blocks[k];
        UpdateMifareEncoder(DeviceFolder(), [&](MifareEncoderState& st) {
            st = MifareEncoderState{};
            st.port = 1;
            st.placeCard(chip);
            return true;
        });
        present(std::make_unique<vt::test::CardWithHook>(std::make_unique<vpcd::VirtualMifareCard>(), std::move(hook),
                                                         std::move(atr)));
    }
    static MifareMemory memory() { return ReadMifareEncoder(DeviceFolder()).card->chip.memory(); }
    // Holds the answer back until the test ends.
    void holdBack() {
        for (auto until = Clock::now() + std::chrono::seconds(30); !release_ && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::atomic<bool> release_{false};
};

struct MifareRow {
    const char* card;
    std::optional<Bytes> atr;
    vt::test::CardWithHook::Hook hook;
    Op op;
    int16_t expected;
};

TEST_F(HostileCards, MifareAnswersNoHonestCardGives) {
    // The answer to reset of a Mifare Ultralight, and of a processor card.
    const Bytes ultralight = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                              0x03, 0x06, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x68};
    const Bytes processor = {0x3B, 0x81, 0x80, 0x01, 0x80, 0x80};
    auto answer = [](uint8_t ins, Bytes reply) {
        return [ins, reply](const Bytes& c, std::optional<Bytes>& a) {
            if (!is(c, ins)) return false;
            a = reply;
            return true;
        };
    };
    auto uidChangesOnSecondLook = [n = std::make_shared<int>(0)](const Bytes& c, std::optional<Bytes>& a) {
        if (!is(c, pcsc::kInsGetData) || ++*n < 2) return false;
        a = withSw({0x01, 0x02, 0x03, 0x04}, pcsc::kSwOk);
        return true;
    };
    const MifareRow rows[] = {
        {"UID: success word without data", {}, answer(pcsc::kInsGetData, withSw({}, pcsc::kSwOk)), Op::Read, VT_CARD_PLACE},
        {"UID of five bytes", {}, answer(pcsc::kInsGetData, withSw({1, 2, 3, 4, 5}, pcsc::kSwOk)), Op::Read, VT_CARD_PLACE},
        {"block of 15 bytes", {}, answer(pcsc::kInsReadBinary, withSw(Bytes(15, 0x99), pcsc::kSwOk)), Op::Read,
         VT_READ_WRITE_ERROR},
        {"block of 17 bytes", {}, answer(pcsc::kInsReadBinary, withSw(Bytes(17, 0x99), pcsc::kSwOk)), Op::MakeGuest,
         VT_READ_WRITE_ERROR},
        {"block: success word without data", {}, answer(pcsc::kInsReadBinary, withSw({}, pcsc::kSwOk)), Op::Read,
         VT_READ_WRITE_ERROR},
        {"block: one byte, no status word", {}, answer(pcsc::kInsReadBinary, Bytes{0x90}), Op::MakeGuest,
         VT_READ_WRITE_ERROR},
        {"authentication answered in another dialect's words", {},
         answer(pcsc::kInsGeneralAuthenticate, withSw({}, pcsc::kSwUnknownInstruction)), Op::Read, VT_READ_WRITE_ERROR},
        {"key refused with a word of no family", {}, answer(pcsc::kInsGeneralAuthenticate, withSw({}, 0x6581)),
         Op::MakeGuest, VT_READ_WRITE_ERROR},
        {"answer to reset of a Mifare Ultralight", ultralight, nullptr, Op::Read, VT_CARD_TYPE_ERROR},
        {"answer to reset of a processor card", processor, nullptr, Op::MakeGuest, VT_CARD_TYPE_ERROR},
        {"another UID after the card is woken again", {}, uidChangesOnSecondLook, Op::Prepare, VT_CARD_PLACE},
    };
    for (const MifareRow& r : rows) {
        SCOPED_TRACE(r.card);
        auto hook = r.hook ? r.hook : [](const Bytes&, std::optional<Bytes>&) { return false; };
        presentMifare(hook, r.atr);
        const MifareMemory before = memory();
        auto start = Clock::now();
        EXPECT_EQ(run(r.op), r.expected);
        EXPECT_LT(Clock::now() - start, kNoHang);
        EXPECT_EQ(memory(), before) << "the card was written";
        withdraw();
    }
}

TEST_F(HostileCards, ACardThatNeverAnswersCostsTheCallOneBoundAndTheDeskNothingMore) {
    presentMifare([this](const Bytes& c, std::optional<Bytes>&) {
        if (is(c, pcsc::kInsReadBinary)) holdBack();  // then answers as the card would
        return false;
    });
    auto start = Clock::now();
    EXPECT_EQ(run(Op::Read), VT_READ_WRITE_ERROR);
    EXPECT_LT(Clock::now() - start, kNoHang);
    // While the card still holds its answer back, pcscd keeps the reader for it:
    // the next call fails at once instead of waiting.
    start = Clock::now();
    EXPECT_NE(run(Op::Read), VT_OK);
    EXPECT_LT(Clock::now() - start, kNoHang);

    // Once the card answers, the connection that was given up is closed and the
    // reader serves the next call.
    release_ = true;
    int16_t result = VT_READ_WRITE_ERROR;
    for (auto until = Clock::now() + kNoHang; result != VT_OK && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        result = run(Op::Read);
    }
    EXPECT_EQ(result, VT_OK);
}

// The SLE4442 card in the reader of port 2, answering through hook.
class HostileContactCards : public HostileCards {
protected:
    void SetUp() override {
        HostileCards::SetUp();
        vt::Session().technology = vt::kTechSle4442;
        vt::Session().port = 2;
    }
    void presentSle4442(vt::test::CardWithHook::Hook hook) {
        ContactReaderStation station;
        station.attach(2);
        station.insert(vt::PrepareSle4442(kIdentity, vt::Site().pscConstant, kSystemPassword));
        present(std::make_unique<vt::test::CardWithHook>(std::make_unique<vpcd::VirtualMemoryCard>(), std::move(hook)),
                1);
    }
    static std::optional<Sle4442> card() { return ContactReaderStation().sle4442(); }
};

TEST_F(HostileContactCards, Sle4442AnswersNoHonestCardGives) {
    struct Row {
        const char* card;
        vt::test::CardWithHook::Hook hook;
        int16_t expected;
    };
    auto answer = [](uint8_t ins, Bytes reply) {
        return [ins, reply](const Bytes& c, std::optional<Bytes>& a) {
            if (!is(c, ins)) return false;
            a = reply;
            return true;
        };
    };
    const Row rows[] = {
        {"memory read short of its length", answer(pcsc::kInsReadMemory, withSw(Bytes(20, 0), pcsc::kSwOk)), VT_CARD_PLACE},
        {"memory read: success word without data", answer(pcsc::kInsReadMemory, withSw({}, pcsc::kSwOk)), VT_CARD_PLACE},
        {"code taken with 90 00, not 90 07", answer(pcsc::kInsPresentCode, withSw({}, pcsc::kSwOk)), VT_PASS_ERROR},
        {"memory read never answered",
         [this](const Bytes& c, std::optional<Bytes>&) {
             if (is(c, pcsc::kInsReadMemory)) holdBack();
             return false;
         },
         VT_CARD_PLACE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.card);
        presentSle4442(r.hook);
        const auto before = card();
        auto start = Clock::now();
        EXPECT_EQ(run(Op::MakeGuest), r.expected);
        EXPECT_LT(Clock::now() - start, kNoHang);
        ASSERT_TRUE(before && card());
        std::array<uint8_t, 32> was{}, now{};
        before->read(32, 32, was.data());
        card()->read(32, 32, now.data());
        EXPECT_EQ(now, was) << "the card was written";
        release_ = true;
        withdraw();
        release_ = false;
    }
}

}  // namespace
