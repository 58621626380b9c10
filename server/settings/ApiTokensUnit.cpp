#include "settings/ApiTokensUnit.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "files/replace_file.h"
#include "posix/file_descriptor.h"

namespace portello {

namespace {

constexpr std::string_view kPrefix = "pt_";
constexpr std::size_t kIdBytes = 6;       // 12 hexadecimal digits
constexpr std::size_t kSecretBytes = 32;  // 43 base64url characters
constexpr std::string_view kHeader = "# Portello API tokens (portello token add|revoke|list): NAME ROLE ID HASH CREATED\n";

void InitSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.resize(size * 2);
    return text;
}

bool IsHexId(std::string_view id) {
    return id.size() == kIdBytes * 2 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The id of a token text; empty when the text is not of the token form.
std::string_view TokenId(std::string_view token) {
    if (!token.starts_with(kPrefix)) return {};
    std::string_view rest = token.substr(kPrefix.size());
    if (rest.size() <= kIdBytes * 2 + 1 || rest[kIdBytes * 2] != '_') return {};
    std::string_view id = rest.substr(0, kIdBytes * 2);
    return IsHexId(id) ? id : std::string_view{};
}

std::string SystemError(const std::string& what, const std::filesystem::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// The program folder, locked against a second `portello token` changing the file
// at the same moment (released when the descriptor closes).
vt::FileDescriptor LockFolder(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    vt::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) throw std::runtime_error(SystemError("cannot open", folder));
    while (::flock(fd.Get(), LOCK_EX) != 0)
        if (errno != EINTR) throw std::runtime_error(SystemError("cannot lock", folder));
    return fd;
}

}  // namespace

std::optional<TApiRole> ParseApiRole(std::string_view text) {
    if (text == "pms") return TApiRole::Pms;
    if (text == "desk") return TApiRole::Desk;
    if (text == "read") return TApiRole::Read;
    return std::nullopt;
}

std::string_view ApiRoleName(TApiRole role) {
    switch (role) {
        case TApiRole::Pms: return "pms";
        case TApiRole::Desk: return "desk";
        case TApiRole::Read: return "read";
    }
    return "read";
}

bool IsApiTokenName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return alnum(c) || c == '.' || c == '_' || c == '-'; });
}

std::vector<TApiToken> TApiTokenFile::Read() const {
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return {};
        throw std::runtime_error(SystemError("cannot read", File));
    }
    std::vector<TApiToken> tokens;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        TApiToken token;
        std::string role, extra;
        fields >> token.Name >> role >> token.Id >> token.Hash >> token.Created;
        auto parsed = ParseApiRole(role);
        if (!IsApiTokenName(token.Name) || !parsed || !IsHexId(token.Id) || !token.Hash.starts_with("$argon2id$") ||
            token.Created.empty() || (fields >> extra))
            throw std::runtime_error(File.string() + " line " + std::to_string(number) + " is not a token's");
        token.Role = *parsed;
        tokens.push_back(std::move(token));
    }
    if (in.bad()) throw std::runtime_error(SystemError("cannot read", File));
    return tokens;
}

void TApiTokenFile::Write(const std::vector<TApiToken>& tokens) const {
    std::string text(kHeader);
    for (const TApiToken& t : tokens)
        text += t.Name + " " + std::string(ApiRoleName(t.Role)) + " " + t.Id + " " + t.Hash + " " + t.Created + "\n";
    const bool existed = std::filesystem::exists(File);
    if (int error = vt::files::ReplaceFileContents(File, text, 0600); error != 0) {
        errno = error;
        throw std::runtime_error(SystemError("cannot write", File));
    }
    // Made by root for a service that runs as the folder's owner: the file is
    // the owner's, or the service could not read it.
    if (!existed && ::geteuid() == 0) {
        struct stat folder {};
        std::filesystem::path parent = File.parent_path().empty() ? "." : File.parent_path();
        if (::stat(parent.c_str(), &folder) == 0 && ::chown(File.c_str(), folder.st_uid, folder.st_gid) != 0)
            throw std::runtime_error(SystemError("cannot hand over", File));
    }
}

std::string TApiTokenFile::Add(const std::string& name, TApiRole role, std::string_view created) {
    if (!IsApiTokenName(name))
        throw std::invalid_argument("\"" + name + "\" is no token name (1 to 64 letters, digits, '.', '_', '-')");
    InitSodium();
    vt::FileDescriptor lock = LockFolder(File);
    std::vector<TApiToken> tokens = Read();
    if (std::any_of(tokens.begin(), tokens.end(), [&](const TApiToken& t) { return t.Name == name; }))
        throw std::invalid_argument("a token named \"" + name + "\" exists; revoke it first");

    unsigned char id[kIdBytes], secret[kSecretBytes];
    std::string idText;
    do {
        randombytes_buf(id, sizeof id);
        idText = Hex(id, sizeof id);
    } while (std::any_of(tokens.begin(), tokens.end(), [&](const TApiToken& t) { return t.Id == idText; }));
    randombytes_buf(secret, sizeof secret);
    std::string secretText(sodium_base64_ENCODED_LEN(kSecretBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(secretText.data(), secretText.size(), secret, sizeof secret,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    secretText.resize(std::strlen(secretText.c_str()));
    sodium_memzero(secret, sizeof secret);
    std::string text = std::string(kPrefix) + idText + "_" + secretText;

    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, text.data(), text.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("not enough memory to hash the token");
    tokens.push_back({name, role, idText, hash, std::string(created)});
    Write(tokens);
    return text;
}

bool TApiTokenFile::Revoke(const std::string& name) {
    vt::FileDescriptor lock = LockFolder(File);
    std::vector<TApiToken> tokens = Read();
    auto gone = std::remove_if(tokens.begin(), tokens.end(), [&](const TApiToken& t) { return t.Name == name; });
    if (gone == tokens.end()) return false;
    tokens.erase(gone, tokens.end());
    Write(tokens);
    return true;
}

TApiTokenVerifier::TApiTokenVerifier(std::filesystem::path file) : file_(std::move(file)) {
    InitSodium();
    crypto_generichash_keygen(digestKey_);
}

std::string TApiTokenVerifier::Digest(std::string_view token) const {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       digestKey_, sizeof digestKey_);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

void TApiTokenVerifier::ReloadIfChanged() {
    struct stat info {};
    std::optional<TFileState> now;
    if (::stat(file_.File.c_str(), &info) == 0)
        now = TFileState{info.st_dev, info.st_ino,
                         static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                         info.st_size};
    if (loaded_ && now == state_) return;
    state_ = now;
    loaded_ = true;
    known_.clear();
    try {
        tokens_ = file_.Read();
    } catch (const std::exception&) {
        tokens_.clear();  // an unreadable file admits nobody
    }
}

std::optional<TApiIdentity> TApiTokenVerifier::Verify(std::string_view token) {
    std::string_view id = TokenId(token);
    if (id.empty()) return std::nullopt;
    const std::string digest = Digest(token);
    std::optional<TApiToken> candidate;
    {
        std::lock_guard guard(lock_);
        ReloadIfChanged();
        if (auto known = known_.find(digest); known != known_.end()) return known->second;
        for (const TApiToken& t : tokens_)
            if (t.Id == id) candidate = t;
    }
    if (!candidate) return std::nullopt;
    bool valid = false;
    {
        std::lock_guard slow(slowHashLock_);
        std::string text(token);
        valid = crypto_pwhash_str_verify(candidate->Hash.c_str(), text.data(), text.size()) == 0;
    }
    if (!valid) return std::nullopt;
    std::lock_guard guard(lock_);
    // The file may have changed during the check: the token counts only if it is
    // still there (not revoked meanwhile).
    ReloadIfChanged();
    auto still = std::find_if(tokens_.begin(), tokens_.end(),
                              [&](const TApiToken& t) { return t.Id == candidate->Id && t.Hash == candidate->Hash; });
    if (still == tokens_.end()) return std::nullopt;
    TApiIdentity identity{still->Name, still->Role};
    if (known_.size() >= 1024) known_.clear();
    known_.emplace(digest, identity);
    return identity;
}

}  // namespace portello
