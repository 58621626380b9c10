#include "store/IdempotencyStoreUnit.h"

#include <sodium.h>
#include <soci/soci.h>

#include <cstring>

#include "store/DoorlockRecordManagerUnit.h"

namespace portello {

namespace {

// The same statements for both engines (schema.sql and schema-postgresql.sql
// hold the table too).
constexpr const char* kCreateTable =
    "create table if not exists T_IdempotencyKey ("
    " TokenName TEXT NOT NULL, IdempotencyKey TEXT NOT NULL, RequestHash TEXT NOT NULL,"
    " Status INTEGER NOT NULL, ContentType TEXT NOT NULL, Body TEXT NOT NULL, CreatedAt BIGINT NOT NULL,"
    " PRIMARY KEY (TokenName, IdempotencyKey))";
constexpr const char* kCreateIndex =
    "create index if not exists T_IdempotencyKey_CreatedAt on T_IdempotencyKey(CreatedAt)";

constexpr int64_t kPurgeEverySeconds = 60;
constexpr std::size_t kMostUnknown = 10000;

// The advisory lock of a key on PostgreSQL: 64 bits of a digest of token and key.
long long LockNumber(const TRequestKey& key) {
    std::string both = key.TokenName + '\n' + key.Key;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(both.data()), both.size());
    long long number = 0;
    std::memcpy(&number, digest, sizeof number);
    return number;
}

}  // namespace

bool TIdempotencyStore::Shared() const { return store_.Location.Engine == TStoreLocation::TEngine::Postgresql; }

TIdempotencyStore::TClaimResult TIdempotencyStore::Claim(const TRequestKey& key, int64_t now) {
    if (unknown_.contains({key.TokenName, key.Key})) return {TClaim::InProgress, {}};
    TClaimResult result{TClaim::Claimed, {}};
    const long long cutoff = now - keepSeconds_;
    bool ok = store_.Run([&](soci::session& sql) {
        if (!tableChecked_) {
            sql << kCreateTable;
            sql << kCreateIndex;
            tableChecked_ = true;
        }
        if (Shared()) {
            const long long lock = LockNumber(key);
            sql << "select pg_advisory_lock(:Lock)", soci::use(lock, "Lock");
        }
        std::string digest, contentType, body;
        int status = 0;
        long long created = 0;
        soci::statement query =
            (sql.prepare << "select RequestHash, Status, ContentType, Body, CreatedAt from T_IdempotencyKey"
                            " where TokenName=:TokenName and IdempotencyKey=:IdempotencyKey",
             soci::into(digest), soci::into(status), soci::into(contentType), soci::into(body), soci::into(created),
             soci::use(key.TokenName, "TokenName"), soci::use(key.Key, "IdempotencyKey"));
        if (!query.execute(true) || created < cutoff) return;  // unknown, or kept past its time: free
        if (digest != key.RequestDigest)
            result.Kind = TClaim::Mismatch;
        else
            result = {TClaim::Replay, {status, contentType, body}};
    });
    if (!ok) {
        tableChecked_ = false;  // the store may be another file by the next claim
        return {TClaim::Unavailable, {}};
    }
    if (result.Kind != TClaim::Claimed) Release(key);
    return result;
}

void TIdempotencyStore::Keep(soci::session& sql, const TRequestKey& key, const TStoredAnswer& answer, int64_t now) {
    const long long created = now, cutoff = now - keepSeconds_;
    if (now - lastPurge_ >= kPurgeEverySeconds) {
        sql << "delete from T_IdempotencyKey where CreatedAt < :Cutoff", soci::use(cutoff, "Cutoff");
        lastPurge_ = now;
    }
    // A row of the key can only be one kept past its time (Claim found none
    // else): it is replaced.
    sql << "insert into T_IdempotencyKey(TokenName, IdempotencyKey, RequestHash, Status, ContentType, Body, CreatedAt)"
           " values(:TokenName, :IdempotencyKey, :RequestHash, :Status, :ContentType, :Body, :CreatedAt)"
           " on conflict (TokenName, IdempotencyKey) do update set RequestHash=excluded.RequestHash,"
           " Status=excluded.Status, ContentType=excluded.ContentType, Body=excluded.Body,"
           " CreatedAt=excluded.CreatedAt where T_IdempotencyKey.CreatedAt < :Cutoff",
        soci::use(key.TokenName, "TokenName"), soci::use(key.Key, "IdempotencyKey"),
        soci::use(key.RequestDigest, "RequestHash"), soci::use(answer.Status, "Status"),
        soci::use(answer.ContentType, "ContentType"), soci::use(answer.Body, "Body"), soci::use(created, "CreatedAt"),
        soci::use(cutoff, "Cutoff");
}

bool TIdempotencyStore::Complete(const TRequestKey& key, const TStoredAnswer& answer, int64_t now) {
    return store_.Run([&](soci::session& sql) {
        soci::transaction transaction(sql);
        Keep(sql, key, answer, now);
        transaction.commit();
    });
}

void TIdempotencyStore::Unknown(const TRequestKey& key) {
    if (unknown_.size() >= kMostUnknown) unknown_.erase(unknown_.begin());
    unknown_.emplace(key.TokenName, key.Key);
}

void TIdempotencyStore::Release(const TRequestKey& key) {
    if (!Shared()) return;
    const long long lock = LockNumber(key);
    // A connection that failed meanwhile took its locks with it.
    store_.Run([&](soci::session& sql) { sql << "select pg_advisory_unlock(:Lock)", soci::use(lock, "Lock"); });
}

}  // namespace portello
