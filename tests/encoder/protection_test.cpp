#include "cards/protection.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "cards/site_constants.h"

namespace {

using vt::Crc16Modbus;
using vt::Crc8Maxim;

TEST(Crc, PublishedCheckValues) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    vt::Crc16Bytes crc = Crc16Modbus(check, sizeof check);
    EXPECT_EQ(crc.low, 0x37);
    EXPECT_EQ(crc.high, 0x4B);
    EXPECT_EQ(Crc8Maxim(check, sizeof check), 0xA1);
}

TEST(Crc, DataFollowedByItsOwnCrcGivesZero) {
    std::array<uint8_t, 27> buf{};
    for (std::size_t i = 0; i < 25; ++i) buf[i] = static_cast<uint8_t>(i * 37 + 5);
    vt::Crc16Bytes crc = Crc16Modbus(buf.data(), 25);
    buf[25] = crc.low;
    buf[26] = crc.high;
    vt::Crc16Bytes zero = Crc16Modbus(buf.data(), 27);
    EXPECT_EQ(zero.low, 0);
    EXPECT_EQ(zero.high, 0);
}

TEST(Crc, Crc8OfATouchMemorySerialMatchesItsLastByte) {
    // A DS1990A registration number as published in the 1-Wire application notes.
    const uint8_t rom[8] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
    EXPECT_EQ(Crc8Maxim(rom, 7), rom[7]);
}

TEST(Scramble, RoundTripsAnyImage) {
    std::mt19937 rng(42);
    for (int round = 0; round < 200; ++round) {
        std::array<uint8_t, 28> image{};
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        auto copy = image;
        vt::ScrambleImage(copy.data(), copy.size());
        EXPECT_NE(copy, image);
        vt::UnscrambleImage(copy.data(), copy.size());
        EXPECT_EQ(copy, image);
    }
}

TEST(Scramble, RotatesTheWholeBitStringAcrossByteBorders) {
    // With the masks cancelled out, a single bit must travel R places toward the
    // start, and the top bits of byte 0 must reappear at the bottom of byte 27.
    const vt::SiteConstants& s = vt::Site();
    auto scrambleBits = [&](std::array<uint8_t, 28> plain) {
        for (std::size_t i = 0; i < s.scramblePrefixLength; ++i) plain[i] ^= s.scramblePrefixMask;
        vt::ScrambleImage(plain.data(), plain.size());
        for (auto& b : plain) b ^= s.scrambleImageMask;
        return plain;
    };
    const unsigned r = s.scrambleRotation;
    std::array<uint8_t, 28> oneBit{};
    oneBit[1] = 0x80;  // top bit of byte 1: crosses into byte 0
    auto out = scrambleBits(oneBit);
    EXPECT_EQ(out[0], 1u << (r - 1));
    EXPECT_EQ(out[1], 0);

    std::array<uint8_t, 28> topBit{};
    topBit[0] = 0x80;  // first bit of the string: re-enters as bit r-1 of byte 27
    out = scrambleBits(topBit);
    EXPECT_EQ(out[27], 1u << (r - 1));
    EXPECT_EQ(out[0], 0);
}

TEST(RecordCheck, VerifiesOnlyWithTheSameIdentityByteAndUntouchedBytes) {
    std::array<uint8_t, 28> image{};
    for (std::size_t i = 0; i < 28; ++i) image[i] = static_cast<uint8_t>(i + 1);
    vt::SetRecordCheck(image.data(), 0x5A);

    auto good = image;
    EXPECT_TRUE(vt::VerifyRecordCheck(good.data(), 0x5A));
    auto otherCard = image;
    EXPECT_FALSE(vt::VerifyRecordCheck(otherCard.data(), 0x5B));
    auto altered = image;
    altered[5] ^= 0x10;
    EXPECT_FALSE(vt::VerifyRecordCheck(altered.data(), 0x5A));
}

TEST(RecordCheck, T5557CheckIsTheLowCrcByteInByte27) {
    std::array<uint8_t, 28> image{};
    for (std::size_t i = 0; i < 28; ++i) image[i] = static_cast<uint8_t>(3 * i);
    vt::SetT5557RecordCheck(image.data());
    EXPECT_EQ(image[27], Crc16Modbus(image.data(), 27).low);
    EXPECT_TRUE(vt::VerifyT5557RecordCheck(image.data()));
    image[26] ^= 1;
    EXPECT_FALSE(vt::VerifyT5557RecordCheck(image.data()));
}

}  // namespace
