// Secrets that a simulated chip must compare (an SLE4442 security code, a T5557
// password) are kept in the device folder only as a salted Argon2id digest, so
// that a document on disk, a dump or a screenshot never shows the site's values.
// A three-byte code can still be found by trying them all; the digest only makes
// that cost hours instead of nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vt::dev {

// A new digest of the secret (a fresh random salt each time).
std::string SecretDigest(std::span<const uint8_t> secret);

// Whether the secret is the one the digest was made of.
bool SecretMatches(const std::string& digest, std::span<const uint8_t> secret);

}  // namespace vt::dev
