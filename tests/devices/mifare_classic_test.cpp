// The Mifare Classic 1K chip model on its own: memory layout, the protocol
// states and the access conditions of the trailers.
#include "simulated/mifare/mifare_classic.h"

#include <gtest/gtest.h>

namespace {

using vt::dev::MifareBlock;
using vt::dev::MifareClassic1K;
using vt::dev::MifareKey;
using vt::dev::MifareKeyType;

constexpr vt::dev::MifareUid kUid = {0xA1, 0xB2, 0xC3, 0xD4};
constexpr MifareKey kOtherKey = {1, 2, 3, 4, 5, 6};
constexpr MifareKey kKeyB = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

MifareClassic1K selected(MifareClassic1K card) {
    EXPECT_TRUE(card.wakeUp(true));
    EXPECT_TRUE(card.select(*card.anticollision()));
    return card;
}

MifareBlock blockOf(uint8_t v) {
    MifareBlock b;
    b.fill(v);
    return b;
}

// A trailer with the given keys and access conditions (data blocks 0-2, trailer).
MifareBlock trailer(const MifareKey& a, std::array<uint8_t, 4> conditions, const MifareKey& b) {
    MifareBlock t{};
    auto access = vt::dev::EncodeAccessConditions(conditions);
    for (int i = 0; i < 6; ++i) t[i] = a[i], t[10 + i] = b[i];
    for (int i = 0; i < 3; ++i) t[6 + i] = access[i];
    t[9] = 0x69;
    return t;
}

TEST(MifareClassic, FactoryCardHasUidBccAndTransportTrailers) {
    MifareClassic1K card = MifareClassic1K::Factory(kUid);
    const MifareBlock& b0 = card.memory()[0];
    EXPECT_EQ(card.uid(), kUid);
    EXPECT_EQ(b0[4], 0xA1 ^ 0xB2 ^ 0xC3 ^ 0xD4);
    for (int s = 0; s < 16; ++s) {
        const MifareBlock& t = card.memory()[vt::dev::TrailerBlock(s)];
        EXPECT_EQ(t, trailer(vt::dev::kTransportKey, {0, 0, 0, 1}, vt::dev::kTransportKey)) << "sector " << s;
    }
    EXPECT_EQ(vt::dev::DecodeAccessConditions(vt::dev::kTransportAccessBytes.data()),
              (std::array<uint8_t, 4>{0, 0, 0, 1}));
}

TEST(MifareClassic, TransportTrailerReadsWithKeyAHiddenAndManufacturerBlockStaysReadOnly) {
    MifareClassic1K card = selected(MifareClassic1K::Factory(kUid));
    ASSERT_TRUE(card.authenticate(MifareKeyType::A, 0, vt::dev::kTransportKey));
    MifareBlock t;
    ASSERT_TRUE(card.read(3, t));
    EXPECT_EQ(t, trailer({0, 0, 0, 0, 0, 0}, {0, 0, 0, 1}, vt::dev::kTransportKey));  // key A reads as zeros
    EXPECT_TRUE(card.write(1, blockOf(0x11)));
    EXPECT_FALSE(card.write(0, blockOf(0x22)));
    EXPECT_EQ(card.memory()[0][0], 0xA1);
    EXPECT_EQ(card.memory()[1], blockOf(0x11));
}

TEST(MifareClassic, AuthenticationOpensOneSectorAndARefusedKeyDropsTheCard) {
    MifareClassic1K card = selected(MifareClassic1K::Factory(kUid));
    ASSERT_TRUE(card.authenticate(MifareKeyType::A, 1, vt::dev::kTransportKey));
    MifareBlock out;
    EXPECT_TRUE(card.read(4, out));
    EXPECT_FALSE(card.read(8, out)) << "block of another sector";
    // The refused access left the card idle: it must be woken again.
    EXPECT_FALSE(card.authenticate(MifareKeyType::A, 1, vt::dev::kTransportKey));
    card = selected(card);
    EXPECT_FALSE(card.authenticate(MifareKeyType::A, 1, kOtherKey));
    EXPECT_FALSE(card.read(4, out));
    EXPECT_FALSE(card.authenticate(MifareKeyType::A, 1, vt::dev::kTransportKey)) << "not selected again";
    card = selected(card);
    EXPECT_FALSE(card.authenticate(MifareKeyType::A, 16, vt::dev::kTransportKey)) << "no sector 16";
    card = selected(card);
    EXPECT_TRUE(card.authenticate(MifareKeyType::A, 1, vt::dev::kTransportKey));
}

TEST(MifareClassic, HaltedCardAnswersOnlyTheWakeUpOfAllCards) {
    MifareClassic1K card = selected(MifareClassic1K::Factory(kUid));
    card.halt();
    EXPECT_FALSE(card.wakeUp(false));
    EXPECT_TRUE(card.wakeUp(true));
    EXPECT_FALSE(card.select({1, 2, 3, 4})) << "another UID";
}

TEST(MifareClassic, NewTrailerReplacesTheKeyAndKeyBThatCanBeReadGrantsNothing) {
    MifareClassic1K card = selected(MifareClassic1K::Factory(kUid));
    ASSERT_TRUE(card.authenticate(MifareKeyType::A, 2, vt::dev::kTransportKey));
    ASSERT_TRUE(card.write(11, trailer(kOtherKey, {0, 0, 0, 1}, kOtherKey)));
    card.halt();
    card = selected(card);
    EXPECT_FALSE(card.authenticate(MifareKeyType::A, 2, vt::dev::kTransportKey));
    card = selected(card);
    EXPECT_TRUE(card.authenticate(MifareKeyType::A, 2, kOtherKey));
    card.powerOff();
    // Key B is readable under these conditions, so it is data, not a key.
    card = selected(card);
    ASSERT_TRUE(card.authenticate(MifareKeyType::B, 2, kOtherKey));
    MifareBlock out;
    EXPECT_FALSE(card.read(8, out));
}

struct AccessCase {
    uint8_t dataCondition;  // C1C2C3 of data block 0 of the sector
    MifareKeyType key;
    bool read, write;
};

TEST(MifareClassic, DataBlockAccessConditionsAreEnforced) {
    // Trailer condition 011: key B is secret, so both keys are real keys.
    const AccessCase cases[] = {
        {0b000, MifareKeyType::A, true, true},   {0b000, MifareKeyType::B, true, true},
        {0b010, MifareKeyType::A, true, false},  {0b100, MifareKeyType::A, true, false},
        {0b100, MifareKeyType::B, true, true},   {0b011, MifareKeyType::A, false, false},
        {0b011, MifareKeyType::B, true, true},   {0b101, MifareKeyType::B, true, false},
        {0b111, MifareKeyType::B, false, false}, {0b001, MifareKeyType::A, true, false},
    };
    for (const AccessCase& c : cases) {
        MifareClassic1K card = MifareClassic1K::Factory(kUid);
        card.rawBlock(7) = trailer(kOtherKey, {c.dataCondition, 0, 0, 0b011}, kKeyB);
        card = selected(card);
        ASSERT_TRUE(card.authenticate(c.key, 1, c.key == MifareKeyType::A ? kOtherKey : kKeyB));
        MifareBlock out;
        bool read = card.read(4, out);
        if (!read) card = selected(card), card.authenticate(c.key, 1, c.key == MifareKeyType::A ? kOtherKey : kKeyB);
        bool write = card.write(4, blockOf(0x5A));
        EXPECT_EQ(read, c.read) << "condition " << int(c.dataCondition) << " key " << (c.key == MifareKeyType::A ? 'A' : 'B');
        EXPECT_EQ(write, c.write) << "condition " << int(c.dataCondition) << " key " << (c.key == MifareKeyType::A ? 'A' : 'B');
        EXPECT_EQ(card.memory()[4] == blockOf(0x5A), c.write);
    }
}

TEST(MifareClassic, TrailerWriteChangesOnlyThePartsTheKeyMayWrite) {
    // Condition 101: only key B may change the access bytes; the keys stay.
    MifareClassic1K card = MifareClassic1K::Factory(kUid);
    card.rawBlock(7) = trailer(kOtherKey, {0, 0, 0, 0b101}, kKeyB);
    card = selected(card);
    ASSERT_TRUE(card.authenticate(MifareKeyType::A, 1, kOtherKey));
    EXPECT_FALSE(card.write(7, trailer(vt::dev::kTransportKey, {0, 0, 0, 0b001}, vt::dev::kTransportKey)));
    card = selected(card);
    ASSERT_TRUE(card.authenticate(MifareKeyType::B, 1, kKeyB));
    ASSERT_TRUE(card.write(7, trailer(vt::dev::kTransportKey, {0, 0, 0, 0b011}, vt::dev::kTransportKey)));
    EXPECT_EQ(card.memory()[7], trailer(kOtherKey, {0, 0, 0, 0b011}, kKeyB));
}

TEST(MifareClassic, InconsistentAccessBytesBlockTheSector) {
    MifareClassic1K card = MifareClassic1K::Factory(kUid);
    card.rawBlock(7)[6] = 0xFE;  // C1 of block 0 no longer matches its inverted copy
    card = selected(card);
    EXPECT_FALSE(card.authenticate(MifareKeyType::A, 1, vt::dev::kTransportKey));
    card = selected(card);
    EXPECT_TRUE(card.authenticate(MifareKeyType::A, 2, vt::dev::kTransportKey));
}

TEST(MifareClassic, ATornWriteKeepsTheNewBytesUpToTheCutAndTheOldAfterIt) {
    struct Case {
        int block;
        int bytes;
    };
    // A data block cut at its start, in its middle and one byte short; a trailer
    // cut inside its access bytes: the sector no longer opens (its access bytes
    // disagree with their inverted copies).
    const Case cases[] = {{4, 0}, {4, 7}, {5, 15}, {6, 16}, {7, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.block << ", " << c.bytes << " bytes");
        MifareClassic1K card = MifareClassic1K::Factory(kUid);
        card.rawBlock(c.block == 7 ? 4 : c.block) = blockOf(0xAA);
        const MifareBlock before = card.memory()[c.block];
        const MifareBlock data = c.block == 7 ? trailer(kOtherKey, {0, 0, 0, 0b011}, kKeyB) : blockOf(0x55);
        card = selected(card);
        ASSERT_TRUE(card.authenticate(MifareKeyType::A, 1, vt::dev::kTransportKey));
        EXPECT_TRUE(card.tornWrite(c.block, data, c.bytes));
        for (int i = 0; i < vt::dev::kMifareBlockSize; ++i)
            EXPECT_EQ(card.memory()[c.block][i], i < c.bytes ? data[i] : before[i]) << "byte " << i;
        EXPECT_EQ(card.protocol().state, MifareClassic1K::State::Idle) << "the card left the field";
        card = selected(card);
        EXPECT_EQ(card.authenticate(MifareKeyType::A, 1, c.block == 7 ? kOtherKey : vt::dev::kTransportKey),
                  c.block != 7);
    }
    // Refused as a write is (not authenticated): nothing changes.
    MifareClassic1K card = selected(MifareClassic1K::Factory(kUid));
    EXPECT_FALSE(card.tornWrite(4, blockOf(0x55), 8));
    EXPECT_EQ(card.memory()[4], blockOf(0));
}

}  // namespace
