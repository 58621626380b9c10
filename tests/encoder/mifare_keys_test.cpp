// Preparing factory Mifare cards, restoring them, and reading card serials.
#include <gtest/gtest.h>

#include <cstring>

#include "simulated/mifare/encoder_claim.h"
#include "cards/card_image.h"
#include "mifare_workstation.h"
#include "vantrel.h"

namespace {

// Whether some reader holds the simulated encoder (its card session is open).
bool EncoderClaimed() { return vt::dev::MifareEncoderHolder(vt::dev::DeviceFolder()).has_value(); }

using vt::dev::MifareEncoderState;
using vt::dev::MifareMemory;

class MifareKeys : public MifareWorkstation {
protected:
    int16_t args_[11] = {1, 0x12, 0x34, 0, 0, 1, 2, 3, 4, 5, 6};
    static std::array<uint8_t, 4> cardPassword() { return vt::PreparationPassword(0x12, 0x34); }
};

TEST_F(MifareKeys, PreparingAFactoryCardLocksItsSectorWithTheSectorKey) {
    vt::Session().mifareSector = 3;
    put(factoryCard());
    const MifareMemory before = card();
    ASSERT_EQ(M1EncryptCard_fx(args_), VT_OK);
    EXPECT_EQ(vt::Session().mifareSector, 1);
    const MifareMemory after = card();
    for (int b = 0; b < 64; ++b) {
        if (b < 4 || b > 7) {
            EXPECT_EQ(after[b], before[b]) << "block " << b;
        }
    }

    // Trailer: the sector key as key A and key B around the transport access bytes.
    const vt::MifareKey key = vt::DeriveSectorKey(kUid, cardPassword());
    const uint8_t access[4] = {0xFF, 0x07, 0x80, 0x69};
    EXPECT_TRUE(std::equal(key.begin(), key.end(), after[7].begin()));
    EXPECT_TRUE(std::equal(std::begin(access), std::end(access), after[7].begin() + 6));
    EXPECT_TRUE(std::equal(key.begin(), key.end(), after[7].begin() + 10));

    // Blocks 4 and 5: an empty image carrying the card password.
    vt::CardImage image{};
    std::memcpy(image.data(), after[4].data(), 16);
    std::memcpy(image.data() + 16, after[5].data(), 16);
    ASSERT_TRUE(vt::UnprotectImage(image.data(), kUid[0]));
    EXPECT_EQ(image[0], 99);
    for (int i : {1, 19, 24, 27}) EXPECT_EQ(image[i], i);
    EXPECT_EQ((std::array<uint8_t, 4>{image[20], image[21], image[22], image[23]}), cardPassword());
    // Block 6: the six data bytes, their sum, then bytes 7-15 of block 4.
    const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 21};
    EXPECT_TRUE(std::equal(std::begin(data), std::end(data), after[6].begin()));
    EXPECT_TRUE(std::equal(after[4].begin() + 7, after[4].end(), after[6].begin() + 7));
    EXPECT_EQ(state().alarms, 1u);
}

TEST_F(MifareKeys, PreparingTwiceOrRestoringAFactoryCardWritesNothing) {
    put(factoryCard());
    EXPECT_EQ(M1RestoreCard_fx(args_), VT_NEW_CARD);
    EXPECT_EQ(card(), factoryCard().memory());
    ASSERT_EQ(M1EncryptCard_fx(args_), VT_OK);
    const MifareMemory prepared = card();
    EXPECT_EQ(M1EncryptCard_fx(args_), VT_ALREADY_ENCRYPTED);
    EXPECT_EQ(card(), prepared);
    EXPECT_EQ(state().alarms, 1u);
    EXPECT_FALSE(EncoderClaimed());
}

TEST_F(MifareKeys, RestoringGivesBackTheTransportKeyAndKeepsThePreparedImage) {
    put(factoryCard());
    ASSERT_EQ(M1EncryptCard_fx(args_), VT_OK);
    const MifareMemory prepared = card();
    ASSERT_EQ(M1RestoreCard_fx(args_), VT_OK);
    const MifareMemory restored = card();
    EXPECT_EQ(restored[7], factoryCard().memory()[7]);
    for (int b = 4; b < 7; ++b) EXPECT_EQ(restored[b], prepared[b]);
    EXPECT_EQ(state().alarms, 2u);
    // A factory card again: preparing works as the first time.
    EXPECT_EQ(M1EncryptCard_fx(args_), VT_OK);
    EXPECT_EQ(card(), prepared);
}

TEST_F(MifareKeys, FailureCodesAndTheSectorTakenOverWhateverTheResult) {
    struct Case {
        const char* what;
        vt_result (*op)(int16_t*);
        std::function<void(MifareEncoderState&)> arrange;
        int16_t expected;
    };
    auto foreign = [](MifareEncoderState& s) { s.placeCard(preparedCard(kUid, 2, std::array<uint8_t, 2>{1, 2})); };
    const Case cases[] = {
        {"prepare: no card", &M1EncryptCard_fx, [](MifareEncoderState& s) { s.removeCard(); }, VT_CARD_PLACE},
        {"prepare: encoder not answering", &M1EncryptCard_fx,
         [](MifareEncoderState& s) { s.placeCard(factoryCard()), s.faults.unreachable = true; }, VT_ENCODER_CONN},
        {"prepare: card gone before select", &M1EncryptCard_fx,
         [](MifareEncoderState& s) { s.placeCard(factoryCard()), s.faults.commandsBeforeRemoval = 2; },
         VT_CARD_TYPE_ERROR},
        {"prepare: card not in its factory state, gone before its second select", &M1EncryptCard_fx,
         [](MifareEncoderState& s) {
             s.placeCard(preparedCard(kUid, 2, std::array<uint8_t, 2>{0x12, 0x34})), s.faults.commandsBeforeRemoval = 6;
         },
         VT_CARD_TYPE_ERROR},
        {"prepare: factory card gone at its first write", &M1EncryptCard_fx,
         [](MifareEncoderState& s) { s.placeCard(factoryCard()), s.faults.commandsBeforeRemoval = 4; },
         VT_READ_WRITE_ERROR},
        {"prepare: card of another system", &M1EncryptCard_fx, foreign, VT_PASS_ERROR},
        {"restore: card of another system", &M1RestoreCard_fx, foreign, VT_PASS_ERROR},
        {"restore: no card", &M1RestoreCard_fx, [](MifareEncoderState& s) { s.removeCard(); }, VT_CARD_PLACE},
    };
    for (const Case& c : cases) {
        change([&](MifareEncoderState& s) {
            s = MifareEncoderState{};
            s.port = kEncoderPort;
            c.arrange(s);
        });
        const auto before = state();
        vt::Session().mifareSector = 9;
        int16_t args[11] = {2, 0x12, 0x34};
        EXPECT_EQ(c.op(args), c.expected) << c.what;
        EXPECT_EQ(vt::Session().mifareSector, 2) << c.what;
        const auto after = state();
        if (before.card && after.card) {
            EXPECT_EQ(after.card->chip.memory(), before.card->chip.memory()) << c.what;
        }
        EXPECT_FALSE(EncoderClaimed()) << c.what;
    }
}

TEST_F(MifareKeys, InterruptedPreparationCanSimplyBeRunAgain) {
    put(factoryCard());
    change([](MifareEncoderState& s) { s.faults.writesBeforeFailure = 2; });
    EXPECT_EQ(M1EncryptCard_fx(args_), VT_READ_WRITE_ERROR);
    const MifareMemory partial = card();
    EXPECT_NE(partial[4], factoryCard().memory()[4]);
    EXPECT_EQ(partial[6], factoryCard().memory()[6]);
    EXPECT_EQ(partial[7], factoryCard().memory()[7]) << "the trailer still holds the transport key";

    change([](MifareEncoderState& s) { s.faults = {}; });
    EXPECT_EQ(M1EncryptCard_fx(args_), VT_OK);
    EXPECT_EQ(M1EncryptCard_fx(args_), VT_ALREADY_ENCRYPTED);
}

TEST_F(MifareKeys, ReadSerialUsesTheGivenPortNotTheSession) {
    put(factoryCard());
    vt::Session().port = 9;
    int16_t io[8] = {kEncoderPort, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(M1_ReadSn(io), VT_OK);
    EXPECT_EQ(std::vector<int16_t>(io, io + 8), (std::vector<int16_t>{0x5C, 0x91, 0x0E, 0xA7, 0, 0, 0, 0}));

    int16_t wrongPort[8] = {4};
    EXPECT_EQ(M1_ReadSn(wrongPort), VT_READ_WRITE_ERROR);
    EXPECT_EQ(wrongPort[0], 4);
    change([](MifareEncoderState& s) { s.removeCard(); });
    int16_t noCard[8] = {kEncoderPort};
    EXPECT_EQ(M1_ReadSn(noCard), VT_READ_WRITE_ERROR);
    EXPECT_FALSE(EncoderClaimed());
}

}  // namespace
