// The chips' own rules, on the models alone.
#include <gtest/gtest.h>

#include <array>

#include "simulated/contact/sle4442_model.h"
#include "simulated/lockdev/m1_eeprom_model.h"
#include "simulated/lockdev/t5557_model.h"
#include "simulated/workstation/hex_bytes.h"

namespace {

using vt::dev::Sle4442;
using vt::dev::T5557;

const Sle4442::Psc kPsc{0x12, 0x34, 0x56};
const Sle4442::Psc kWrong{0x12, 0x34, 0x57};

Sle4442 preparedCard() {
    Sle4442 card;
    card.setPsc(kPsc);
    return card;
}

TEST(Sle4442, WritesAreRefusedUntilThePscIsAcceptedAndAgainAfterPowerLoss) {
    Sle4442 card = preparedCard();
    const std::array<uint8_t, 2> data{0xAB, 0xCD};
    EXPECT_FALSE(card.update(40, data));
    EXPECT_EQ(card.at(40), 0xFF);

    ASSERT_TRUE(card.presentPsc(kPsc));
    EXPECT_TRUE(card.update(40, data));
    EXPECT_EQ(card.at(41), 0xCD);

    card.powerCycle();
    EXPECT_FALSE(card.update(40, std::array<uint8_t, 1>{0}));
    EXPECT_EQ(card.at(40), 0xAB);
}

TEST(Sle4442, ACorrectPscRestoresTheAttemptsAWrongOneSpends) {
    Sle4442 card = preparedCard();
    EXPECT_FALSE(card.presentPsc(kWrong));
    EXPECT_FALSE(card.presentPsc(kWrong));
    EXPECT_EQ(card.attemptsLeft(), 1);
    EXPECT_TRUE(card.presentPsc(kPsc));
    EXPECT_EQ(card.attemptsLeft(), 3);
}

TEST(Sle4442, ThreeWrongPscsLockTheCardForGoodEvenAcrossStorage) {
    Sle4442 card = preparedCard();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(card.presentPsc(kWrong));
    EXPECT_TRUE(card.lockedForGood());

    auto stored = Sle4442::fromJson(card.toJson());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->presentPsc(kPsc));
    EXPECT_FALSE(stored->update(40, std::array<uint8_t, 1>{0}));
    stored->resumePowered(true);  // a locked card cannot be opened by any state
    EXPECT_FALSE(stored->openForWriting());
}

TEST(Sle4442, AProtectedByteKeepsItsValueForGood) {
    Sle4442 card = preparedCard();
    ASSERT_TRUE(card.presentPsc(kPsc));
    ASSERT_TRUE(card.update(4, std::array<uint8_t, 1>{0x42}));
    EXPECT_FALSE(card.protect(4, 0x41));  // the chip wants the byte's current value
    ASSERT_TRUE(card.protect(4, 0x42));
    EXPECT_FALSE(card.protect(40, card.at(40)));  // only the first 32 bytes can be protected

    const std::array<uint8_t, 3> data{1, 2, 3};
    EXPECT_FALSE(card.update(3, data));  // not every byte taken
    EXPECT_EQ(card.at(3), 1);
    EXPECT_EQ(card.at(4), 0x42);
    EXPECT_EQ(card.at(5), 3);
    EXPECT_TRUE(Sle4442::fromJson(card.toJson())->isProtected(4));
}

TEST(Sle4442, TheStoredFormNeverShowsThePsc) {
    Sle4442 card = preparedCard();
    std::string text = card.toJson().dump();
    EXPECT_EQ(text.find(vt::dev::ToHex(kPsc)), std::string::npos);
    auto stored = Sle4442::fromJson(card.toJson());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->presentPsc(kPsc));
}

TEST(Sle4442, ReadsOutsideTheMemoryAreRefused) {
    Sle4442 card;
    std::array<uint8_t, 32> buf{};
    EXPECT_TRUE(card.read(224, 32, buf.data()));
    EXPECT_FALSE(card.read(225, 32, buf.data()));
}

TEST(T5557, InPasswordModeOnlyCommandsWithThePasswordAreAnswered) {
    const T5557::Password pw{1, 2, 3, 4}, other{1, 2, 3, 5};
    T5557 card;
    T5557::Block out{};
    EXPECT_TRUE(card.readBlock(3, other, out));  // no password mode: the password is ignored
    card.setPasswordMode(pw);
    auto stored = T5557::fromJson(card.toJson());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->readBlock(3, other, out));
    EXPECT_FALSE(stored->writeBlock(3, other, {9, 9, 9, 9}, false));
    EXPECT_TRUE(stored->writeBlock(3, pw, {9, 8, 7, 6}, false));
    ASSERT_TRUE(stored->readBlock(3, pw, out));
    EXPECT_EQ(out, (T5557::Block{9, 8, 7, 6}));
    EXPECT_EQ(stored->toJson().dump().find("01020304"), std::string::npos);
}

TEST(T5557, ALockedBlockCannotBeWrittenAgain) {
    const T5557::Password pw{};
    T5557 card;
    ASSERT_TRUE(card.writeBlock(5, pw, {1, 1, 1, 1}, true));
    EXPECT_FALSE(card.writeBlock(5, pw, {2, 2, 2, 2}, false));
    EXPECT_EQ(card.block(5), (T5557::Block{1, 1, 1, 1}));
    EXPECT_FALSE(card.writeBlock(8, pw, {}, false));
}

TEST(M1Eeprom, APageWriteWrapsWithinItsPage) {
    vt::dev::M1Eeprom e;
    std::array<uint8_t, 4> data{1, 2, 3, 4};
    ASSERT_TRUE(e.write(0xA4, 0x1E, data));
    EXPECT_EQ(e.device(0xA4)[0x1E], 1);
    EXPECT_EQ(e.device(0xA4)[0x1F], 2);
    EXPECT_EQ(e.device(0xA4)[0x10], 3);  // back to the start of the page
    EXPECT_EQ(e.device(0xA4)[0x20], 0xFF);
    EXPECT_FALSE(e.write(0xA3, 0, data));
    EXPECT_FALSE(e.write(0xB0, 0, data));
    EXPECT_EQ(vt::dev::M1Eeprom::fromJson(e.toJson())->device(0xA4), e.device(0xA4));
}

}  // namespace
