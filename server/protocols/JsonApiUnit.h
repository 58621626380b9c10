// TJsonApi: the JSON API of the door-lock interface, under /v1/ (its contract is
// the OpenAPI document /v1/openapi.json, http/web/openapi.json). It turns one
// HTTP request of a caller whose token is known into one answer, with no socket
// (THttpApi in http/ authenticates, serves it and logs it):
//
//   POST   /v1/keys                 a new key          (roles pms, desk)
//   POST   /v1/keys/copies          a copy key         (pms, desk)
//   GET    /v1/card                 read the card      (pms, desk)
//   DELETE /v1/card                 erase the card     (pms, desk)
//   GET    /v1/rooms/{RoomKey}/stay a room's stay      (desk, read)
//   GET    /v1/issues?since=…       issue rows         (desk, read)
//   GET    /v1/health               health             (every role)
//
// The card requests go through TDoorlockOperations, the same handling as the
// XML protocol's, under the same request lock. Bodies are JSON objects with the
// XML protocol's field names; a field the request does not know, a field given
// twice, a wrong type or a value out of bounds is refused naming the field.
// Failures are application/problem+json with a stable "type"
// (urn:portello:problem:NAME, the names in Problem* below).
//
// The writing requests (the two key requests and the erase) take an
// Idempotency-Key header: a retry with the same key, token and body gets the
// first answer again (header Idempotent-Replayed: true) without touching the
// card or the store; the same key with another body is refused (TIdempotencyStore).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/HttpMessageUnit.h"
#include "protocols/ServerContextUnit.h"
#include "settings/ApiTokensUnit.h"

namespace soci {
class session;
}

namespace portello {

class TIdempotencyStore;

struct TApiRoute {
    std::string_view Method;
    std::string_view Path;  // OpenAPI form: "/v1/rooms/{RoomKey}/stay"
    std::vector<TApiRole> Roles;
    bool TakesIdempotencyKey = false;
};

// Every route of the API that needs a token, in the order above.
const std::vector<TApiRoute>& ApiRoutes();

// The header of an answer given again from the kept answer of its key ("true").
inline constexpr const char* ReplayedHeader = "Idempotent-Replayed";

// Stable problem types (the part after urn:portello:problem:).
namespace problem {
inline constexpr std::string_view BadRequest = "bad-request";          // 400, names the field
inline constexpr std::string_view MalformedJson = "malformed-json";    // 400
inline constexpr std::string_view Unauthorized = "unauthorized";       // 401
inline constexpr std::string_view Forbidden = "forbidden";             // 403, the token's role may not
inline constexpr std::string_view NotFound = "not-found";              // 404
inline constexpr std::string_view MethodNotAllowed = "method-not-allowed";  // 405
inline constexpr std::string_view InProgress = "request-in-progress";  // 409, key of a request not finished
inline constexpr std::string_view NoCard = "no-card";                  // 409, no card on the encoder
inline constexpr std::string_view CardNotEmpty = "card-not-empty";     // 409, erase it first
inline constexpr std::string_view BodyTooLarge = "body-too-large";     // 413
inline constexpr std::string_view UnsupportedMediaType = "unsupported-media-type";  // 415
inline constexpr std::string_view KeyReused = "idempotency-key-reused";  // 422, same key, other request
inline constexpr std::string_view TooManyFailures = "too-many-failed-authentications";  // 429
inline constexpr std::string_view CardFailed = "card-operation-failed";  // 502, any other card failure
inline constexpr std::string_view EncoderUnreachable = "encoder-unreachable";  // 503
inline constexpr std::string_view StoreUnavailable = "store-unavailable";      // 503
}  // namespace problem

// An application/problem+json answer: type urn:portello:problem:NAME, title,
// status, detail; field names the request field at fault (when there is one).
THttpResponse ProblemResponse(int status, std::string_view name, std::string_view title, const std::string& detail,
                              const std::string& field = "");

class TJsonApi {
public:
    using TUnixClock = std::function<int64_t()>;  // seconds since 1970 (UTC)

    // encoderSessionOpen: what the start-up OpenPort answered, for /v1/health.
    TJsonApi(TServerContext& context, TIdempotencyStore& keys, std::function<bool()> encoderSessionOpen,
             TUnixClock unixNow = {});

    // The answer to a request under /v1/ (the openapi.json document aside) from
    // an authenticated caller.
    THttpResponse Handle(const THttpRequest& request, const TApiIdentity& caller);

    // The limits of the request fields, in characters.
    static constexpr std::size_t MaxCodeCharacters = 16;    // BuildingCode, FloorCode
    static constexpr std::size_t MaxTextCharacters = 100;   // RegisterId, GuestName
    static constexpr std::size_t MaxRoomKeyCharacters = 48;
    static constexpr std::size_t MaxIdempotencyKeyCharacters = 255;
    static constexpr int DefaultRows = 500, MaxRows = 5000;

private:
    THttpResponse Issue(const THttpRequest& request, const TApiIdentity& caller, bool copy);
    THttpResponse ReadCard(const THttpRequest& request);
    THttpResponse EraseCard(const THttpRequest& request, const TApiIdentity& caller);
    THttpResponse RoomStay(const THttpRequest& request, const std::string& roomKey);
    THttpResponse Issues(const THttpRequest& request);
    THttpResponse Health(const THttpRequest& request, const TApiIdentity& caller);
    // What a writing request did: its answer, and whether the answer was kept
    // in the transaction of the request's rows (through the keeper it was given).
    struct TDone {
        THttpResponse Answer;
        bool Kept = false;
    };
    // Keeps an answer inside the rows' transaction (for the Idempotency-Key).
    using TKeeper = std::function<void(soci::session&, const THttpResponse&)>;
    // Runs work under the request lock; with an Idempotency-Key, the key's claim
    // comes first and the answer is kept (with the rows, or on its own). work
    // gets the keeper, or nullptr when the request has no key.
    THttpResponse Once(const THttpRequest& request, const TApiIdentity& caller, const std::string& canonicalBody,
                       const std::function<TDone(const TKeeper*)>& work);

    TServerContext& context_;
    TIdempotencyStore& keys_;
    std::function<bool()> encoderSessionOpen_;
    TUnixClock unixNow_;
};

}  // namespace portello
