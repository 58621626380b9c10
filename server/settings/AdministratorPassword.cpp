#include "settings/AdministratorPassword.h"

#include <sodium.h>

#include <stdexcept>

namespace portello {

namespace {

void InitSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

}  // namespace

std::string HashPassword(std::string_view password) {
    InitSodium();
    char stored[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(stored, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Not enough memory to protect the administrator password");
    return stored;
}

bool IsPasswordHash(std::string_view stored) {
    InitSodium();
    if (!stored.starts_with("$argon2") || stored.size() >= crypto_pwhash_STRBYTES) return false;
    std::string text(stored);
    // -1 means the text is not a hash this library can verify.
    return crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool PasswordMatches(std::string_view stored, std::string_view entered) {
    if (IsPasswordHash(stored)) {
        std::string text(stored);
        return crypto_pwhash_str_verify(text.c_str(), entered.data(), entered.size()) == 0;
    }
    // Clear text of an earlier installation: compared in constant time.
    if (stored.size() != entered.size()) return false;
    return stored.empty() || sodium_memcmp(stored.data(), entered.data(), stored.size()) == 0;
}

}  // namespace portello
