#include "simulated/workstation/secret_digest.h"

#include <sodium.h>

#include <stdexcept>

namespace vt::dev {
namespace {

// Cheap enough for a card command (about 2 ms), costly enough to stop a casual look.
constexpr unsigned long long kOpsLimit = 1;
constexpr std::size_t kMemLimit = 1 << 20;

void initSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

}  // namespace

std::string SecretDigest(std::span<const uint8_t> secret) {
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, reinterpret_cast<const char*>(secret.data()), secret.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while making a secret digest");
    return out;
}

bool SecretMatches(const std::string& digest, std::span<const uint8_t> secret) {
    initSodium();
    return crypto_pwhash_str_verify(digest.c_str(), reinterpret_cast<const char*>(secret.data()), secret.size()) == 0;
}

}  // namespace vt::dev
