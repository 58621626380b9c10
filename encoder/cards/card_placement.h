// Where each card technology keeps the card image: the card memory the drivers
// read and write, and card preparation (vtsim, the tests) lays out the same way.
// Mifare cards keep it in blocks 0-2 of the record sector (mifare_card_io.h).
#pragma once

#include <cstdint>

namespace vt {

// SLE4442 main memory: addresses 32..59 hold image bytes 0..27 (scrambled);
// 60..62 the contact card identity and 63 its CRC-8, written when the card is
// prepared. The drivers read 32..63 in one read and write 32..59 only.
inline constexpr int16_t kSle4442ImageAddress = 32;
inline constexpr int16_t kSle4442IdentityAddress = 60;
inline constexpr int16_t kSle4442ReadLength = 32;   // image bytes 0..27, identity and its check
inline constexpr int16_t kSle4442WriteLength = 28;  // the protected part only
// Where the identity starts in what a read delivers.
inline constexpr int kSle4442IdentityOffset = kSle4442IdentityAddress - kSle4442ImageAddress;

// T5557 data blocks 1..7, four bytes each: block b holds image bytes
// 4(b-1) .. 4(b-1)+3 (scrambled). Block 0 is never touched.
inline constexpr int kT5557FirstBlock = 1;
inline constexpr int kT5557LastBlock = 7;
inline constexpr int kT5557BlockBytes = 4;
inline constexpr int T5557BlockOffset(int block) { return kT5557BlockBytes * (block - kT5557FirstBlock); }

}  // namespace vt
