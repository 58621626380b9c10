// TIdempotencyStore: the answers to the HTTP API's writing requests that came
// with an Idempotency-Key, kept in the record store (T_IdempotencyKey), so that a
// retry gets the first answer again — after a dropped connection, after a
// restart of Portello, and at another desk sharing the PostgreSQL store — and
// the card is cut once.
//
// A key belongs to the token that sent it. Claim looks it up before the request
// is carried out; the answer is then kept in the same transaction as the
// request's rows (so a key costs no commit of its own), or on its own when the
// request writes none. On a shared PostgreSQL store Claim also takes an
// advisory lock on the key until Release: the same key at another desk waits,
// then finds the answer. A key found again answers:
//   Replay       the stored answer (same request, same token)
//   Mismatch     another request under the same key
//   InProgress   the answer could not be stored (the store failed after the
//                card was cut); this process refuses the key from then on
// Entries older than the keeping time are removed and their keys free again.
//
// The table is in the installation's schema; a store made before it existed
// gets it at the first claim. Callers hold the request lock.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace soci {
class session;
}

namespace portello {

class TDoorlockRecordManager;

struct TStoredAnswer {
    int Status = 0;
    std::string ContentType;
    std::string Body;
};

// A request's key: the token's name, the Idempotency-Key, and a digest of the
// request (method, path and body) that tells a retry from another request.
struct TRequestKey {
    std::string TokenName, Key, RequestDigest;
};

class TIdempotencyStore {
public:
    enum class TClaim { Claimed, Replay, Mismatch, InProgress, Unavailable };
    struct TClaimResult {
        TClaim Kind = TClaim::Unavailable;
        TStoredAnswer Answer;  // Replay
    };

    TIdempotencyStore(TDoorlockRecordManager& store, int64_t keepSeconds) : store_(store), keepSeconds_(keepSeconds) {}

    // now: seconds since 1970 (UTC). Unavailable when the store cannot be read
    // (logged by the store): then nobody can say whether the key was used.
    // After Claimed the caller keeps the answer and calls Release.
    TClaimResult Claim(const TRequestKey& key, int64_t now);
    // Keeps the answer inside the caller's transaction.
    void Keep(soci::session& sql, const TRequestKey& key, const TStoredAnswer& answer, int64_t now);
    // Keeps the answer in a transaction of its own; false (logged) when it could not.
    bool Complete(const TRequestKey& key, const TStoredAnswer& answer, int64_t now);
    // The answer could not be kept: retries get InProgress while this process runs.
    void Unknown(const TRequestKey& key);
    // Releases what Claim took (the PostgreSQL advisory lock).
    void Release(const TRequestKey& key);

    int64_t KeepSeconds() const { return keepSeconds_; }
    void SetKeepSeconds(int64_t seconds) { keepSeconds_ = seconds; }

private:
    bool Shared() const;  // a PostgreSQL store, which other desks use too

    TDoorlockRecordManager& store_;
    int64_t keepSeconds_;
    bool tableChecked_ = false;
    int64_t lastPurge_ = 0;
    std::set<std::pair<std::string, std::string>> unknown_;  // token name and key
};

}  // namespace portello
