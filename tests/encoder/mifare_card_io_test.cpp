// The card record on a Mifare card: sector key, exact block placement, the
// empty check, clearing, and every failure code of the reader, the writer and
// the clearer.
#include "drivers/mifare_card_io.h"

#include <gtest/gtest.h>

#include <cstring>

#include "simulated/mifare/encoder_claim.h"
#include "simulated/bridge/sim_bridges.h"
#include "cards/card_kinds.h"
#include "mifare_workstation.h"
#include "vantrel.h"

namespace {

// Whether some reader holds the simulated encoder (its card session is open).
bool EncoderClaimed() { return vt::dev::MifareEncoderHolder(vt::dev::DeviceFolder()).has_value(); }

using vt::dev::MifareEncoderState;
using vt::dev::MifareMemory;

class MifareCardIo : public MifareWorkstation {
protected:
    // A guest card for room 301, 2007-05-22 14:00 to 2007-05-23 12:00.
    static vt::CardRecord guestRecord() {
        static const int16_t rooms[12] = {301};
        static const int16_t info[2] = {0, 0};
        static const int16_t start[5] = {7, 5, 22, 14, 0};
        static const int16_t end[5] = {7, 5, 23, 12, 0};
        vt::BuilderSlots slots;
        slots.rooms = rooms;
        slots.copyFlag = 1;
        slots.cardInfo = info;
        slots.startTime = start;
        slots.endTime = end;
        return vt::BuildCardRecord(vt::kKindGuest, slots);
    }
    int16_t writeGuest(int16_t* identity = nullptr) {
        int16_t scratch[8];
        vt::CardRecord record = guestRecord();
        return vt::MifareWriteRecord(identity ? identity : scratch, record.data(), vt::kKindGuest);
    }
    // Image bytes 0-47 of a sector, unprotected; false when the check fails.
    static bool sectorImage(const MifareMemory& mem, int sector, uint8_t serial0, vt::CardImage& image) {
        for (int k = 0; k < 3; ++k) std::memcpy(image.data() + 16 * k, mem[sector * 4 + k].data(), 16);
        return vt::UnprotectImage(image.data(), serial0);
    }
};

TEST_F(MifareCardIo, SectorKeyComesFromTheSerialAndPasswordBytes2And3) {
    const vt::MifareKey expected = {0x1A, 0xC1, 0xEA, 0xB7, 0xCC, 0xB3};  // worked out by hand for the default site
    EXPECT_EQ(vt::DeriveSectorKey(kUid, kSystemPassword), expected);
    EXPECT_EQ(vt::DeriveSectorKey(kUid, {0x00, 0x11, 0x2B, 0x7D}), expected) << "bytes 0-1 do not enter";
    EXPECT_NE(vt::DeriveSectorKey(kUid, {0xE6, 0x94, 0x2C, 0x7D}), expected);
    EXPECT_NE(vt::DeriveSectorKey(kUid, {0xE6, 0x94, 0x2B, 0x7E}), expected);
    EXPECT_NE(vt::DeriveSectorKey({0x5D, 0x91, 0x0E, 0xA7}, kSystemPassword), expected);
}

TEST_F(MifareCardIo, GuestRecordLandsInTheThreeDataBlocksOfTheSector) {
    put(preparedCard());
    const MifareMemory before = card();
    int16_t identity[8];
    std::fill(std::begin(identity), std::end(identity), -1);
    ASSERT_EQ(writeGuest(identity), VT_OK);

    const int16_t expectedId[8] = {0x5C, 0x91, 0x0E, 0xA7, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(identity), std::end(identity), expectedId));
    const MifareMemory after = card();
    for (int b = 0; b < vt::dev::kMifareBlocks; ++b) {
        if (b < 4 || b > 6) {
            EXPECT_EQ(after[b], before[b]) << "block " << b << " must stay untouched";
        }
    }
    vt::CardImage image;
    ASSERT_TRUE(sectorImage(after, 1, kUid[0], image));
    const uint8_t head[] = {7, 5, 22, 14, 0, 7, 5, 23, 12, 0, 1, 45, 0, 0, 0, 0, 0, 0, 18, 1, 0xE6, 0x94, 0x2B, 0x7D, 4};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), image.begin()));
    EXPECT_EQ(image[27], 27);
    for (int i = 28; i < 32; ++i) EXPECT_EQ(after[5][i - 16], i) << "bytes 28-31 are stored as they are";
    for (int i = 32; i < 44; ++i) EXPECT_EQ(after[6][i - 32], 0);
    EXPECT_EQ(after[6][12], 44);
    EXPECT_EQ(after[6][13], 0) << "no extension marker";
    EXPECT_EQ(state().alarms, 1u);
    EXPECT_FALSE(EncoderClaimed()) << "card session left open";
}

TEST_F(MifareCardIo, RecordSectorFollowsTheSession) {
    vt::Session().mifareSector = 15;
    put(preparedCard(kUid, 15));
    ASSERT_EQ(writeGuest(), VT_OK);
    vt::CardImage image;
    ASSERT_TRUE(sectorImage(card(), 15, kUid[0], image));
    EXPECT_EQ(image[24], vt::kKindGuest);
    EXPECT_EQ(card()[63], preparedCard(kUid, 15).memory()[63]);
}

TEST_F(MifareCardIo, CardHoldingARecordIsRefusedAndLeftAlone) {
    put(preparedCard());
    ASSERT_EQ(writeGuest(), VT_OK);
    const MifareMemory written = card();
    EXPECT_EQ(writeGuest(), VT_CARD_NOT_EMPTY);
    EXPECT_EQ(card(), written);
    EXPECT_EQ(state().alarms, 1u);
}

TEST_F(MifareCardIo, ImageCopiedToAnotherCardDoesNotVerify) {
    put(preparedCard());
    ASSERT_EQ(writeGuest(), VT_OK);
    const MifareMemory original = card();
    // Another card of this system (its sector opens with its own key) gets the
    // three data blocks copied over.
    const vt::dev::MifareUid other = {0x5D, 0x91, 0x0E, 0xA7};
    auto copy = preparedCard(other);
    for (int b = 4; b < 7; ++b) copy.rawBlock(b) = original[b];
    put(copy);
    int16_t identity[8];
    vt::CardRecord record;
    EXPECT_EQ(vt::MifareReadRecord(identity, record.data()), VT_CARD_USE_FOR_SYS);
    EXPECT_EQ(identity[0], 0x5D) << "the serial is reported once the card is selected";
}

TEST_F(MifareCardIo, KeyFromOtherPasswordBytes2And3IsRefused) {
    struct Case {
        std::array<uint8_t, 4> sessionPassword;
        int16_t expected;
    } cases[] = {
        {{0xE6, 0x94, 0x2B, 0x7D}, VT_OK},
        {{0x00, 0x01, 0x2B, 0x7D}, VT_OK},  // bytes 0-1 do not enter the key
        {{0xE6, 0x94, 0x2A, 0x7D}, VT_PASS_ERROR},
        {{0xE6, 0x94, 0x2B, 0x7C}, VT_PASS_ERROR},
    };
    put(preparedCard());
    for (const Case& c : cases) {
        vt::Session().systemPassword = c.sessionPassword;
        int16_t identity[8];
        vt::CardRecord record;
        EXPECT_EQ(vt::MifareReadRecord(identity, record.data()), c.expected)
            << int(c.sessionPassword[0]) << "," << int(c.sessionPassword[2]) << "," << int(c.sessionPassword[3]);
    }
}

TEST_F(MifareCardIo, ClearingWritesTheEmptyImageEvenOnAnEmptyCard) {
    put(preparedCard());
    int16_t identity[8];
    ASSERT_EQ(vt::MifareClearRecord(identity), VT_OK);
    vt::CardImage expected = vt::MifareEmptyImage(kUid[0]);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::equal(expected.begin() + 16 * k, expected.begin() + 16 * (k + 1), card()[4 + k].begin()));
    EXPECT_EQ(identity[0], kUid[0]);

    ASSERT_EQ(writeGuest(), VT_OK);
    ASSERT_EQ(vt::MifareClearRecord(identity), VT_OK);
    EXPECT_EQ(vt::MifareCheckCardEmpty(), vt::kStatusCardEmpty);
    EXPECT_EQ(state().alarms, 1u) << "clearing gives no signal";
    ASSERT_EQ(writeGuest(), VT_OK) << "a cleared card can be issued again";
}

TEST_F(MifareCardIo, SystemCardIsNeverCleared) {
    put(preparedCard());
    int16_t identity[8];
    vt::CardRecord record = guestRecord();
    ASSERT_EQ(vt::MifareWriteRecord(identity, record.data(), vt::kKindSystem), VT_OK);
    const MifareMemory system = card();
    EXPECT_EQ(vt::MifareClearRecord(identity), VT_CARD_TYPE_ERROR);
    EXPECT_EQ(card(), system);
}

TEST_F(MifareCardIo, WriteFailingAfterTheFirstBlockKeepsThatBlock) {
    put(preparedCard());
    const MifareMemory before = card();
    change([](MifareEncoderState& s) { s.faults.writesBeforeFailure = 1; });
    EXPECT_EQ(writeGuest(), VT_READ_WRITE_ERROR);
    const MifareMemory after = card();
    EXPECT_NE(after[4], before[4]);
    EXPECT_EQ(after[5], before[5]);
    EXPECT_EQ(after[6], before[6]);
    EXPECT_EQ(state().alarms, 0u);
    EXPECT_FALSE(EncoderClaimed());
}

TEST_F(MifareCardIo, EncoderBehindALockDeviceBridgeIsFoundAndItsPortKept) {
    put(preparedCard());
    change([](MifareEncoderState& s) { s.port = 7; });  // the encoder now hangs on the bridge's port
    struct Case {
        const char* description;
        int16_t expected;
        uint8_t portAfter;
    } cases[] = {
        {"Mifare Card Tools Device", VT_ENCODER_CONN, kEncoderPort},  // found, but not a lock device
        {"Mifare Card Lock Device", VT_OK, 7},
    };
    for (const Case& c : cases) {
        vt::dev::DeviceFolder folder;
        folder.remove(vt::dev::kBridgesDocument);
        vt::dev::AttachBridge(folder, {c.description, "", vt::dev::kDefaultBridgeVid, vt::dev::kDefaultBridgePid, 7});
        vt::Session().port = kEncoderPort;
        int16_t identity[8];
        vt::CardRecord record;
        EXPECT_EQ(vt::MifareReadRecord(identity, record.data()), c.expected) << c.description;
        EXPECT_EQ(vt::Session().port, c.portAfter) << c.description;
        EXPECT_FALSE(EncoderClaimed());
    }
    // Later operations use the adopted port directly.
    vt::dev::DeviceFolder().remove(vt::dev::kBridgesDocument);
    EXPECT_EQ(writeGuest(), VT_OK);
    EXPECT_EQ(vt::Session().port, 7);
}

TEST_F(MifareCardIo, SystemCardInSector15ReKeysTheSession) {
    // A system card carrying the password 11 22 33 44 in its record words 10-13.
    vt::Session().mifareSector = 15;
    put(preparedCard(kUid, 15));
    vt::CardRecord record = guestRecord();
    const int16_t password[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    std::copy(password, password + 5, record.begin() + 10);
    int16_t identity[8];
    ASSERT_EQ(vt::MifareWriteRecord(identity, record.data(), vt::kKindSystem), VT_OK);

    vt::Session().mifareSector = 1;
    int16_t out[5] = {};
    ASSERT_EQ(ReadSystemPas(out), VT_OK);
    EXPECT_EQ(std::vector<int16_t>(out, out + 5), std::vector<int16_t>(password, password + 5));
    EXPECT_EQ(vt::Session().systemPassword, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(vt::Session().mifareSector, 1);

    change([](MifareEncoderState& s) { s.removeCard(); });
    EXPECT_EQ(ReadSystemPas(out), VT_CARD_PLACE);
    EXPECT_EQ(vt::Session().mifareSector, 1) << "the session's sector also comes back after a failure";
}

// Every failure code of the reader, the writer and the clearer, with the card
// left as it was (nothing is written when an operation fails before writing).
TEST_F(MifareCardIo, FailureCodes) {
    enum Op { Read, Write, Clear };
    // Commands of one operation, all in one session: wake-up, anticollision,
    // select, authentication and three block reads; the writer and the clearer
    // then write the three blocks.
    struct Case {
        const char* what;
        Op op;
        std::function<void(MifareEncoderState&)> arrange;
        int16_t expected;
    };
    auto prepared = [](MifareEncoderState& s) { s.placeCard(preparedCard()); };
    auto removeAfter = [&](int n) {
        return [=](MifareEncoderState& s) {
            s.placeCard(preparedCard());
            s.faults.commandsBeforeRemoval = n;
        };
    };
    auto flipped = [](MifareEncoderState& s) {
        s.placeCard(preparedCard());
        s.faults.flipBit = vt::dev::MifareFaults::BitFlip{4, 3};
    };
    auto blank = [](MifareEncoderState& s) {  // the sector opens but holds no image
        auto c = preparedCard();
        c.rawBlock(4).fill(0), c.rawBlock(5).fill(0), c.rawBlock(6).fill(0);
        s.placeCard(c);
    };
    auto foreign = [](MifareEncoderState& s) { s.placeCard(preparedCard(kUid, 1, std::array<uint8_t, 2>{0x11, 0x22})); };
    auto factory = [](MifareEncoderState& s) { s.placeCard(factoryCard()); };
    auto noCard = [](MifareEncoderState& s) { s.removeCard(); };
    auto unreachable = [](MifareEncoderState& s) {
        s.placeCard(preparedCard());
        s.faults.unreachable = true;
    };
    auto otherPort = [](MifareEncoderState& s) {
        s.placeCard(preparedCard());
        s.port = 4;
    };
    auto writeFails = [](MifareEncoderState& s) {
        s.placeCard(preparedCard());
        s.faults.writesBeforeFailure = 0;
    };
    const Case cases[] = {
        {"reader: no card", Read, noCard, VT_CARD_PLACE},
        {"reader: encoder not answering", Read, unreachable, VT_ENCODER_CONN},
        {"reader: encoder on another port", Read, otherPort, VT_ENCODER_CONN},
        {"reader: card gone before select", Read, removeAfter(2), VT_CARD_TYPE_ERROR},
        {"reader: bit flipped on read", Read, flipped, VT_CARD_USE_FOR_SYS},
        {"reader: no image in the sector", Read, blank, VT_CARD_USE_FOR_SYS},
        {"reader: card gone during the reads", Read, removeAfter(5), VT_READ_WRITE_ERROR},
        {"reader: foreign card", Read, foreign, VT_PASS_ERROR},
        {"reader: factory card", Read, factory, VT_PASS_ERROR},
        {"writer: no card", Write, noCard, VT_CARD_PLACE},
        {"writer: encoder not answering", Write, unreachable, VT_ENCODER_CONN},
        {"writer: card gone before select", Write, removeAfter(2), VT_CARD_TYPE_ERROR},
        {"writer: no image in the sector", Write, blank, VT_CARD_USE_FOR_SYS},
        {"writer: foreign card", Write, foreign, VT_PASS_ERROR},
        {"writer: factory card", Write, factory, VT_PASS_ERROR},
        {"writer: card gone at its first write", Write, removeAfter(7), VT_READ_WRITE_ERROR},
        {"writer: card gone at its last write", Write, removeAfter(9), VT_READ_WRITE_ERROR},
        {"writer: block write fails", Write, writeFails, VT_READ_WRITE_ERROR},
        {"clearer: no card", Clear, noCard, VT_CARD_PLACE},
        {"clearer: encoder not answering", Clear, unreachable, VT_ENCODER_CONN},
        {"clearer: card gone before select", Clear, removeAfter(2), VT_CARD_TYPE_ERROR},
        {"clearer: no image in the sector", Clear, blank, VT_CARD_USE_FOR_SYS},
        {"clearer: foreign card", Clear, foreign, VT_PASS_ERROR},
        {"clearer: factory card", Clear, factory, VT_PASS_ERROR},
        {"clearer: card gone during the reads", Clear, removeAfter(5), VT_READ_WRITE_ERROR},
        {"clearer: card gone at its first write", Clear, removeAfter(7), VT_READ_WRITE_ERROR},
        {"clearer: card gone at its last write", Clear, removeAfter(9), VT_READ_WRITE_ERROR},
        {"clearer: block write fails", Clear, writeFails, VT_READ_WRITE_ERROR},
        {"clearer: prepared card", Clear, prepared, VT_OK},
    };
    for (const Case& c : cases) {
        change([&](MifareEncoderState& s) {
            s = MifareEncoderState{};
            s.port = kEncoderPort;
            c.arrange(s);
        });
        const auto before = state();
        int16_t identity[8];
        vt::CardRecord record;
        int16_t result = c.op == Read    ? vt::MifareReadRecord(identity, record.data())
                         : c.op == Write ? writeGuest(identity)
                                         : vt::MifareClearRecord(identity);
        EXPECT_EQ(result, c.expected) << c.what;
        const auto after = state();
        EXPECT_FALSE(EncoderClaimed()) << c.what << ": card session left open";
        if (result != VT_OK && after.card && before.card) {
            EXPECT_EQ(after.card->chip.memory(), before.card->chip.memory()) << c.what << ": card changed";
        }
        EXPECT_EQ(after.alarms, 0u) << c.what;
    }
}

}  // namespace
