// The administrator password as Option.ini keeps it: a salted one-way hash in
// libsodium's crypto_pwhash_str form (Argon2id; salt, parameters and hash in one
// text starting with "$argon2"). A value in any other form was written in clear
// by an earlier installation; it is still accepted until the next save hashes it.
#pragma once

#include <string>
#include <string_view>

namespace portello {

// The stored form of a password. Throws std::runtime_error when the system cannot
// provide the memory the hash needs.
std::string HashPassword(std::string_view password);

// Whether the stored value is a hash made by HashPassword (and not a clear text).
bool IsPasswordHash(std::string_view stored);

// Whether the entered password is the one stored (exact, case-sensitive), for
// a hash and for a clear text alike.
bool PasswordMatches(std::string_view stored, std::string_view entered);

}  // namespace portello
