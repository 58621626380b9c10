// The DES block cipher as this system uses it: the FIPS 46-3 tables, but with
// its own bit numbering (bit k of a byte string is bit (k-1) mod 8, counted from
// the least significant bit, of byte (k-1) div 8), substitution outputs taken
// least significant bit first, no exchange of the halves before the final
// permutation, and two-key triple DES when the key is longer than 8 bytes. Its
// results differ from standard DES; cards and peers of this system need exactly
// this variant, so no standard DES library can stand in for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vt {

// The 16 round keys of one 8-byte key, 48 bits each (bit k at index k - 1).
using DesSubkeys = std::array<std::array<uint8_t, 48>, 16>;

struct DesKeySchedule {
    std::array<uint8_t, 16> key{};  // the key as given, zero-padded
    DesSubkeys first{};              // from key bytes 0..7
    DesSubkeys second{};             // from key bytes 8..15 (triple mode only)
    bool triple = false;             // the key was longer than 8 bytes
};

// Fills the schedule from a key of keyLength bytes (at most 16 are used).
void DesSetKey(DesKeySchedule& schedule, const uint8_t* key, std::size_t keyLength);

// Encrypts or decrypts one 8-byte block with one set of round keys. out and in
// may be the same buffer.
void DesBlock(uint8_t* out, const uint8_t* in, const DesSubkeys& subkeys, bool decrypt);

// Processes length bytes rounded up to a multiple of 8, each 8-byte block on its
// own (no chaining): single DES, or with a key longer than 8 bytes E1-D2-E1 to
// encrypt and D1-E2-D1 to decrypt. The caller's buffers must hold the rounded
// length. out and in may be the same buffer. False when a buffer or the key is
// missing or the rounded length is 0.
bool DesRun(uint8_t* out, const uint8_t* in, std::size_t length, const uint8_t* key, std::size_t keyLength,
            bool decrypt);

}  // namespace vt
