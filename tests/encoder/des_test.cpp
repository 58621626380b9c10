// The DES variant and the Des2 export.
#include "cards/des.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "vantrel.h"

namespace {

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> run(std::vector<uint8_t> data, const std::vector<uint8_t>& key, bool decrypt) {
    std::vector<uint8_t> out((data.size() + 7) / 8 * 8);
    data.resize(out.size());
    EXPECT_TRUE(vt::DesRun(out.data(), data.data(), data.size(), key.data(), key.size(), decrypt));
    return out;
}

TEST(Des, KnownAnswersOfThisVariant) {
    // Worked out by a separate model of the variant. The first key and block are
    // the FIPS 46-3 example, whose standard ciphertext is 85E813540F0AB405: this
    // variant numbers bits differently and must not give it.
    struct Case {
        const char *key, *plain, *cipher;
    };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "d172a2135bdccb97"},
        {"133457799BBCDFF10E329232EA6D0D73", "0123456789ABCDEF0011223344556677", "e620417850677f168de391efc5c0592a"},
        {"133457799BBCDFF10E329232EA6D0D", "56616e7472656c21", "77d13193566433ab"},  // 15 bytes, as Des2's key
    };
    for (const Case& c : cases) {
        std::string plain = c.plain;
        auto key = fromHex(c.key);
        auto cipher = run(fromHex(plain), key, false);
        EXPECT_EQ(cipher, fromHex(c.cipher)) << c.key;
        EXPECT_EQ(run(cipher, key, true), fromHex(plain)) << c.key;
    }
    EXPECT_NE(run(fromHex("0123456789ABCDEF"), fromHex("133457799BBCDFF1"), false), fromHex("85E813540F0AB405"));
}

TEST(Des, DecryptionInvertsEncryptionForSingleAndTripleKeys) {
    std::vector<uint8_t> plain(64);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 29 + 7);
    for (std::size_t keyLength : {1u, 7u, 8u, 9u, 15u, 16u, 24u}) {
        SCOPED_TRACE(keyLength);
        std::vector<uint8_t> key(keyLength);
        for (std::size_t i = 0; i < keyLength; ++i) key[i] = static_cast<uint8_t>(0xC3 ^ (i * 53));
        auto cipher = run(plain, key, false);
        EXPECT_NE(cipher, plain);
        EXPECT_EQ(run(cipher, key, true), plain);
    }
}

TEST(Des, TripleModeIsEncryptDecryptEncrypt) {
    // With both halves of a 16-byte key equal, E1-D2-E1 collapses to single DES.
    auto single = fromHex("0E329232EA6D0D73");
    auto doubled = fromHex("0E329232EA6D0D730E329232EA6D0D73");
    auto data = fromHex("8787878787878787DEADBEEF01020304");
    EXPECT_EQ(run(data, doubled, false), run(data, single, false));
    EXPECT_EQ(run(data, doubled, true), run(data, single, true));
    // Only 16 key bytes count.
    auto longer = doubled;
    longer.push_back(0x55);
    EXPECT_EQ(run(data, longer, false), run(data, doubled, false));
}

TEST(Des, SetKeyPadsTheKeyAndChoosesTripleModeAboveEightBytes) {
    const uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    vt::DesKeySchedule s;
    vt::DesSetKey(s, key, 8);
    EXPECT_FALSE(s.triple);
    EXPECT_EQ(s.key, (std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8}));
    vt::DesSetKey(s, key, 9);
    EXPECT_TRUE(s.triple);
    EXPECT_EQ(s.key, (std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    vt::DesSetKey(s, key, 20);
    EXPECT_EQ(s.key[15], 16);
}

TEST(Des, RunRefusesMissingBuffersAndEmptyInput) {
    uint8_t buf[8] = {}, key[8] = {};
    EXPECT_FALSE(vt::DesRun(nullptr, buf, 8, key, 8, false));
    EXPECT_FALSE(vt::DesRun(buf, nullptr, 8, key, 8, false));
    EXPECT_FALSE(vt::DesRun(buf, buf, 8, nullptr, 8, false));
    EXPECT_FALSE(vt::DesRun(buf, buf, 0, key, 8, false));
    EXPECT_TRUE(vt::DesRun(buf, buf, 1, key, 8, false));  // one byte is one block
}

std::vector<int16_t> words(std::size_t n, int16_t fill = 0) {
    std::vector<int16_t> w(n, fill);
    for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<int16_t>((i * 37 + 11) & 0xFF);
    return w;
}

TEST(Des2, LengthsThatCountAsNothingLeaveTheDataAlone) {
    for (int32_t length : {0, 256, 512, -256}) {
        auto data = words(300);
        auto before = data;
        EXPECT_EQ(Des2(data.data(), length, 0), VT_OK) << length;
        EXPECT_EQ(data, before) << length;
    }
    EXPECT_EQ(Des2(nullptr, 8, 0), VT_OK);
}

TEST(Des2, MultiplesOfEightRoundTrip) {
    for (int32_t length : {8, 16, 248}) {
        auto data = words(length);
        auto plain = data;
        EXPECT_EQ(Des2(data.data(), length, 0), VT_OK);
        EXPECT_NE(data, plain);
        for (int16_t w : data) EXPECT_TRUE(w >= 0 && w <= 255);
        EXPECT_EQ(Des2(data.data(), length, 1), VT_OK);
        EXPECT_EQ(data, plain) << length;
    }
}

TEST(Des2, APartialLastBlockIsPaddedWithZerosAndCutBack) {
    auto data = words(16);
    auto plain = data;
    EXPECT_EQ(Des2(data.data(), 12, 0), VT_OK);
    // Words past the length are not touched.
    EXPECT_EQ(std::vector<int16_t>(data.begin() + 12, data.end()), std::vector<int16_t>(plain.begin() + 12, plain.end()));
    // The first block stands alone and decrypts; the second lost four cipher bytes.
    EXPECT_EQ(Des2(data.data(), 12, 7), VT_OK);
    EXPECT_EQ(std::vector<int16_t>(data.begin(), data.begin() + 8), std::vector<int16_t>(plain.begin(), plain.begin() + 8));
    EXPECT_NE(std::vector<int16_t>(data.begin() + 8, data.begin() + 12), std::vector<int16_t>(plain.begin() + 8, plain.begin() + 12));

    // The same 12 bytes with four zeros added encrypt to the same first 12 bytes.
    auto padded = plain;
    std::fill(padded.begin() + 12, padded.end(), 0);
    auto cut = plain;
    Des2(padded.data(), 16, 0);
    Des2(cut.data(), 12, 0);
    EXPECT_EQ(std::vector<int16_t>(cut.begin(), cut.begin() + 12), std::vector<int16_t>(padded.begin(), padded.begin() + 12));
}

TEST(Des2, OnlyTheLowBitsOfEachArgumentCount) {
    auto plain = words(8);
    auto high = plain;
    for (auto& w : high) w = static_cast<int16_t>(w | 0x7F00);  // only the low byte of a word is a byte
    auto a = plain, b = high;
    Des2(a.data(), 8, 0);
    Des2(b.data(), 8 + 0x300, 0x10000);  // length 0x308 is 8; mode 0x10000 is 0: encrypt
    EXPECT_EQ(a, b);
    auto c = plain;
    Des2(c.data(), 8, 0x10001);  // low 16 bits 1: decrypt
    EXPECT_NE(c, a);
}

}  // namespace
