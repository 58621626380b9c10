#include "cards/des.h"

#include <algorithm>
#include <cstring>

#include <string.h>  // explicit_bzero

namespace vt {
namespace {

// The tables of FIPS 46-3, as published: each entry selects an input bit by
// its number (from 1).
constexpr uint8_t kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kFP[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr uint8_t kE[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr uint8_t kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Bit strings are kept one bit per byte, bit k at index k - 1: the tables then
// read exactly as published.
template <std::size_t N>
using Bits = std::array<uint8_t, N>;

template <std::size_t N>
Bits<N * 8> unpack(const uint8_t* bytes) {
    Bits<N * 8> bits{};
    for (std::size_t k = 0; k < N * 8; ++k) bits[k] = (bytes[k / 8] >> (k % 8)) & 1;
    return bits;
}

template <std::size_t N>
void pack(const Bits<N>& bits, uint8_t* bytes) {
    std::memset(bytes, 0, N / 8);
    for (std::size_t k = 0; k < N; ++k) bytes[k / 8] |= static_cast<uint8_t>(bits[k] << (k % 8));
}

template <std::size_t Out, std::size_t In>
Bits<Out> permute(const uint8_t (&table)[Out], const Bits<In>& in) {
    Bits<Out> out{};
    for (std::size_t i = 0; i < Out; ++i) out[i] = in[table[i] - 1];
    return out;
}

Bits<32> roundFunction(const Bits<32>& half, const std::array<uint8_t, 48>& key) {
    Bits<48> x = permute(kE, half);
    for (std::size_t i = 0; i < 48; ++i) x[i] ^= key[i];
    Bits<32> s{};
    for (std::size_t j = 0; j < 8; ++j) {
        const uint8_t* b = &x[6 * j];
        int row = 2 * b[0] + b[5];
        int column = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        uint8_t v = kS[j][row][column];
        for (std::size_t t = 0; t < 4; ++t) s[4 * j + t] = (v >> t) & 1;  // least significant first
    }
    return permute(kP, s);
}

void buildSubkeys(DesSubkeys& subkeys, const uint8_t* key8) {
    Bits<56> cd = permute(kPC1, unpack<8>(key8));
    for (std::size_t i = 0; i < 16; ++i) {
        std::rotate(cd.begin(), cd.begin() + kShifts[i], cd.begin() + 28);
        std::rotate(cd.begin() + 28, cd.begin() + 28 + kShifts[i], cd.end());
        subkeys[i] = permute(kPC2, cd);
    }
}

}  // namespace

void DesSetKey(DesKeySchedule& schedule, const uint8_t* key, std::size_t keyLength) {
    schedule.key.fill(0);
    std::memcpy(schedule.key.data(), key, std::min(keyLength, schedule.key.size()));
    buildSubkeys(schedule.first, schedule.key.data());
    schedule.triple = keyLength > 8;
    if (schedule.triple) buildSubkeys(schedule.second, schedule.key.data() + 8);
}

void DesBlock(uint8_t* out, const uint8_t* in, const DesSubkeys& subkeys, bool decrypt) {
    Bits<64> block = permute(kIP, unpack<8>(in));
    Bits<32> left, right;
    std::copy_n(block.begin(), 32, left.begin());
    std::copy_n(block.begin() + 32, 32, right.begin());
    for (int n = 0; n < 16; ++n) {
        if (!decrypt) {
            Bits<32> f = roundFunction(right, subkeys[n]);
            for (std::size_t i = 0; i < 32; ++i) f[i] ^= left[i];
            left = right;
            right = f;
        } else {
            Bits<32> f = roundFunction(left, subkeys[15 - n]);
            for (std::size_t i = 0; i < 32; ++i) f[i] ^= right[i];
            right = left;
            left = f;
        }
    }
    // The final permutation takes L followed by R: the halves are not exchanged.
    std::copy(left.begin(), left.end(), block.begin());
    std::copy(right.begin(), right.end(), block.begin() + 32);
    pack(permute(kFP, block), out);
}

bool DesRun(uint8_t* out, const uint8_t* in, std::size_t length, const uint8_t* key, std::size_t keyLength,
            bool decrypt) {
    if (out == nullptr || in == nullptr || key == nullptr) return false;
    std::size_t rounded = (length + 7) / 8 * 8;
    if (rounded == 0) return false;
    DesKeySchedule schedule;
    DesSetKey(schedule, key, keyLength);
    for (std::size_t at = 0; at < rounded; at += 8) {
        if (!schedule.triple) {
            DesBlock(out + at, in + at, schedule.first, decrypt);
        } else {
            DesBlock(out + at, in + at, schedule.first, decrypt);
            DesBlock(out + at, out + at, schedule.second, !decrypt);
            DesBlock(out + at, out + at, schedule.first, decrypt);
        }
    }
    // The schedule holds the key: leave nothing of it on the stack.
    explicit_bzero(&schedule, sizeof schedule);
    return true;
}

}  // namespace vt
