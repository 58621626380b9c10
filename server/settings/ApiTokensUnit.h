// The bearer tokens of Portello's HTTPS API. Each token has a name (who uses
// it: "pms", "desk-1"), a role, and a public id; the file keeps only a salted
// slow hash of it (libsodium's Argon2id, crypto_pwhash_str), so whoever reads
// the file cannot use what it holds. A token is shown once, when it is made.
//
//   token text:  pt_<id>_<secret>       id 12 hexadecimal digits, secret 32 random
//                                       bytes in unpadded base64url
//   ApiTokens.txt, one token a line:    NAME ROLE ID HASH CREATED
//
// Roles: pms (the key requests), desk (the key requests and the front-desk
// page, with the rows it shows), read (the issue rows, rooms and health).
//
// The file is beside Option.ini, readable by its owner only, and replaced whole
// (under a lock) by `portello token add` and `revoke`. A running Portello reads
// it again as soon as it has changed, so a revoked token stops working at once.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace portello {

enum class TApiRole { Pms, Desk, Read };

std::optional<TApiRole> ParseApiRole(std::string_view text);
std::string_view ApiRoleName(TApiRole role);

// A token's name: 1 to 64 characters, letters, digits, '.', '_' and '-', the
// first a letter or digit (it appears in the log and in the file's lines).
bool IsApiTokenName(std::string_view name);

struct TApiToken {
    std::string Name;
    TApiRole Role = TApiRole::Read;
    std::string Id;       // the public part of the token text
    std::string Hash;     // crypto_pwhash_str of the whole token text
    std::string Created;  // local time, "yyyy-mm-ddThh:nn:ss"
};

class TApiTokenFile {
public:
    explicit TApiTokenFile(std::filesystem::path file) : File(std::move(file)) {}

    // The tokens; none when the file is missing. Throws std::runtime_error when it
    // cannot be read or a line is not a token's.
    std::vector<TApiToken> Read() const;
    // Makes a token and answers its text (kept nowhere else). Throws
    // std::invalid_argument for a bad name or a name in use, std::runtime_error
    // when the file cannot be written.
    std::string Add(const std::string& name, TApiRole role, std::string_view created);
    // Removes the token of that name; false when there is none.
    bool Revoke(const std::string& name);

    const std::filesystem::path File;

private:
    void Write(const std::vector<TApiToken>& tokens) const;
};

struct TApiIdentity {
    std::string Name;
    TApiRole Role = TApiRole::Read;
};

// Checks bearer tokens against the file. A verified token is remembered (by a
// keyed digest, not in clear) until the file changes, so only its first use
// pays for the slow hash; checks of tokens not yet known run one at a time, so
// many at once cannot take more than one hash's memory. Thread-safe.
class TApiTokenVerifier {
public:
    explicit TApiTokenVerifier(std::filesystem::path file);

    // The token's identity; nullopt for a token the file does not hold (or an
    // unreadable file, which admits nobody).
    std::optional<TApiIdentity> Verify(std::string_view token);

private:
    struct TFileState {
        dev_t Device = 0;
        ino_t Inode = 0;
        long long ModifiedNs = -1;
        off_t Size = -1;
        bool operator==(const TFileState&) const = default;
    };
    void ReloadIfChanged();  // with lock_ held
    std::string Digest(std::string_view token) const;

    TApiTokenFile file_;
    std::mutex lock_;           // the tokens, the file's state, the known digests
    std::mutex slowHashLock_;   // one Argon2id check at a time
    std::optional<TFileState> state_;
    std::vector<TApiToken> tokens_;
    std::unordered_map<std::string, TApiIdentity> known_;
    bool loaded_ = false;
    unsigned char digestKey_[32];
};

}  // namespace portello
