// Des2 with every length and mode, on a caller's array exactly as long as the
// length asks (so a word touched beyond it is caught), and the cipher under it
// with arbitrary keys: decrypting what was encrypted gives the input back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cards/des.h"
#include "fuzz_support.h"
#include "vantrel.h"

namespace {

// Input: length (4 bytes), mode (4 bytes), key length (1 byte), then the key and
// the data words' low bytes.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = v << 8 | (size ? *data : 0);
            if (size) ++data, --size;
        }
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vt::fuzz::Require;
    Reader in{data, size};
    const auto length = static_cast<int32_t>(in.take(4));
    const auto mode = static_cast<int32_t>(in.take(4));
    const std::size_t keyLength = in.take(1) % 33;
    std::vector<uint8_t> key(keyLength);
    for (uint8_t& b : key) b = static_cast<uint8_t>(in.take(1));

    // Des2: only the low 8 bits of the length count.
    const std::size_t words = static_cast<uint8_t>(length);
    std::vector<int16_t> block(words);
    for (std::size_t i = 0; i < words; ++i)
        block[i] = static_cast<int16_t>(in.size ? in.take(1) | (in.take(1) << 8) : i * 37);
    std::vector<int16_t> original = block;
    Require(Des2(block.empty() ? nullptr : block.data(), length, mode) == VT_OK, "Des2 answered other than 1");
    for (int16_t w : block) Require(w >= 0 && w <= 255, "Des2 left a word outside 0..255");
    if (words % 8 == 0 && words > 0) {
        // Whole blocks: the other direction restores the low bytes.
        Des2(block.data(), length, static_cast<uint16_t>(mode) == 0 ? 1 : 0);
        for (std::size_t i = 0; i < words; ++i)
            Require(block[i] == (original[i] & 0xFF), "Des2 does not undo itself");
    }

    // The cipher with the fuzzer's key over the rounded length of the data.
    const std::size_t rounded = (words + 7) / 8 * 8;
    std::vector<uint8_t> plain(rounded), sealed(rounded), opened(rounded);
    for (std::size_t i = 0; i < words; ++i) plain[i] = static_cast<uint8_t>(original[i]);
    const bool ran = vt::DesRun(sealed.data(), plain.data(), words, key.data(), key.size(), false);
    Require(ran == (rounded > 0 && !key.empty()), "DesRun refused good arguments or took bad ones");
    if (ran) {
        vt::DesRun(opened.data(), sealed.data(), words, key.data(), key.size(), true);
        Require(opened == plain, "DesRun does not decrypt what it encrypted");
    }
    return 0;
}
