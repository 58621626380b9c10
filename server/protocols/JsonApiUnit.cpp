#include "protocols/JsonApiUnit.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <map>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "adapters/BaseDoorlockUnit.h"
#include "protocols/DoorlockOperationsUnit.h"
#include "protocols/RequestHandlerUnit.h"
#include "store/DoorlockRecordManagerUnit.h"
#include "store/IdempotencyStoreUnit.h"
#include "store/IssueRowsUnit.h"
#include "values/Conversions.h"
#include "values/Overloaded.h"
#include "store/IssueRecord.h"
#include "vantrel.h"

namespace portello {

namespace {

using json = nlohmann::json;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kProblemJson = "application/problem+json";

// A field at fault: answered as 400 bad-request naming it.
struct TFieldError {
    std::string Field, Detail;
};

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

THttpResponse JsonResponse(int status, const json& body) {
    return {status, std::string(kJson), Dump(body), {{"Cache-Control", "no-store"}}};
}

THttpResponse BadField(const TFieldError& error) {
    return ProblemResponse(400, problem::BadRequest, "Bad request", error.Field + ": " + error.Detail, error.Field);
}

std::size_t Characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// "yyyy-MM-ddThh:mm:ss" (hotel local time) and back.
std::string TimeText(TDateTime value) {
    std::string text = FormatDateTime(value);
    text[10] = 'T';
    return text;
}

std::optional<TDateTime> ParseTimeText(const std::string& text) {
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})");
    if (!std::regex_match(text, form)) return std::nullopt;
    return ParseDateTime(std::string_view(text).substr(0, 10), std::string_view(text).substr(11));
}

// The card's time words (year, month, day, hour, minute) as a time text; null
// when they are no date (kinds that carry none).
json CardTime(const std::array<int16_t, 5>& words) {
    auto value = EncodeDateTime({words[0], words[1], words[2], words[3], words[4], 0});
    if (!value || words[0] < 2000) return nullptr;
    return TimeText(*value);
}

std::string_view KindName(int kind) {
    switch (kind) {
        case 1: return "system";
        case 2: return "time";
        case 3: return "emergency";
        case 4: return "guest";
        case 5: return "floor";
        case 6: return "clean-district";
        case 8: return "building";
        case 9: return "long-open";
        case 10: return "chief";
        case 11: return "install";
        case 12: return "lost";
        case 14: return "data";
        case 15: return "guest-leave";
        case 20: return "empty";
        default: return "unknown";
    }
}

// An issue row as JSON: each field of the issue record table under its
// column's name, in its own type (date-times as local time texts).
json RowJson(const TIssueRecord& r) {
    json row = json::object();
    for (const TIssueField& field : IssueFields)
        std::visit(TOverloaded{[&](std::string TIssueRecord::*m) { row[field.Column] = r.*m; },
                               [&](int32_t TIssueRecord::*m) { row[field.Column] = r.*m; },
                               [&](bool TIssueRecord::*m) { row[field.Column] = r.*m; },
                               [&](TDateTime TIssueRecord::*m) { row[field.Column] = TimeText(r.*m); }},
                   field.Member);
    return row;
}

// The problem for a failed card operation, by the library's result code.
THttpResponse CardProblem(int32_t failure, const std::string& resultMessage) {
    THttpResponse answer;
    switch (failure) {
        case VT_CARD_PLACE:
            answer = ProblemResponse(409, problem::NoCard, "No card on the encoder", "put a card on the encoder");
            break;
        case VT_CARD_NOT_EMPTY:
            answer = ProblemResponse(409, problem::CardNotEmpty, "The card is not empty",
                                     "the card holds a record that could not be erased first");
            break;
        case 0:
        case VT_ENCODER_CONN:
        case VT_COM_PORT_OPEN_ERROR:
        case VT_PORT_USING_ERROR:
        case VT_CORRESPONDENCE:
            answer = ProblemResponse(503, problem::EncoderUnreachable, "The encoder does not answer",
                                     "check the encoder's cable and power");
            break;
        default:
            answer = ProblemResponse(502, problem::CardFailed, "The card operation failed",
                                     "the encoder library answered " + std::to_string(failure));
    }
    json body = json::parse(answer.Body);
    body["ResultCode"] = "500";
    body["ResultMessage"] = resultMessage;
    body["LibraryResult"] = failure;
    answer.Body = Dump(body);
    return answer;
}

// The request body as a JSON object. Refuses a body that is not JSON, not an
// object, or names a member twice (a reader would keep one of them silently).
std::variant<json, THttpResponse> ParseObject(const THttpRequest& request, bool emptyIsObject) {
    if (request.Body.empty() && emptyIsObject) return json::object();
    auto type = request.Header("content-type");
    std::string mediaType = type ? std::string(TrimBlanksAndControls(type->substr(0, type->find(';')))) : "";
    std::transform(mediaType.begin(), mediaType.end(), mediaType.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (mediaType != kJson)
        return ProblemResponse(415, problem::UnsupportedMediaType, "Unsupported media type",
                               "the body must be application/json");
    std::vector<std::set<std::string>> members;
    std::string duplicate;
    json parsed;
    try {
        parsed = json::parse(request.Body, [&](int, json::parse_event_t event, json& value) {
            if (event == json::parse_event_t::object_start) members.emplace_back();
            if (event == json::parse_event_t::object_end && !members.empty()) members.pop_back();
            if (event == json::parse_event_t::key && !members.empty() && !members.back().insert(value.get<std::string>()).second &&
                duplicate.empty())
                duplicate = value.get<std::string>();
            return true;
        });
    } catch (const json::exception& error) {
        return ProblemResponse(400, problem::MalformedJson, "Malformed JSON", OnOneLine(error.what()));
    }
    if (!duplicate.empty()) return BadField({duplicate, "given twice"});
    if (!parsed.is_object()) return ProblemResponse(400, problem::MalformedJson, "Malformed JSON", "the body must be a JSON object");
    return parsed;
}

// The members of an object, checked one by one.
class TFields {
public:
    explicit TFields(const json& object) : object_(object) {}

    // Fails for a member the request does not know.
    void OnlyThese(std::initializer_list<std::string_view> known) const {
        for (const auto& [name, value] : object_.items())
            if (std::find(known.begin(), known.end(), name) == known.end())
                throw TFieldError{name, "is not a field of this request"};
    }
    std::string Text(const std::string& name, std::size_t maxCharacters, bool required) const {
        auto found = object_.find(name);
        if (found == object_.end()) {
            if (required) throw TFieldError{name, "is required"};
            return "";
        }
        if (!found->is_string()) throw TFieldError{name, "must be a string"};
        std::string text = found->get<std::string>();
        if (Characters(text) > maxCharacters)
            throw TFieldError{name, "is longer than " + std::to_string(maxCharacters) + " characters"};
        if (HasControlCharacter(text)) throw TFieldError{name, "holds a control character"};
        return text;
    }
    // A time a card can carry (years 2000 to 2255).
    TDateTime Time(const std::string& name) const {
        std::string text = Text(name, 19, true);
        auto value = ParseTimeText(text);
        if (!value) throw TFieldError{name, "must be a local time yyyy-MM-ddThh:mm:ss"};
        if (!CardCanHold(*value)) throw TFieldError{name, "must lie in the years 2000 to 2255, which a card can carry"};
        return *value;
    }

private:
    const json& object_;
};

TGuestStay StayFrom(const json& body, bool copy) {
    TFields fields(body);
    fields.OnlyThese({"RegisterId", "BuildingCode", "FloorCode", "RoomNo", "GuestName", "CheckInTime", "CheckOutTime"});
    TGuestStay stay;
    stay.Carried.RegisterId = fields.Text("RegisterId", TJsonApi::MaxTextCharacters, false);
    stay.BuildingCode = fields.Text("BuildingCode", TJsonApi::MaxCodeCharacters, true);
    stay.FloorCode = fields.Text("FloorCode", TJsonApi::MaxCodeCharacters, true);
    stay.RoomNo = fields.Text("RoomNo", 5, true);
    static const std::regex digits(R"(\d{1,5})");
    if (!std::regex_match(stay.RoomNo, digits) || std::stoi(stay.RoomNo) > 65535)
        throw TFieldError{"RoomNo", "must be a room number of 1 to 5 digits, at most 65535"};
    stay.Carried.GuestName = fields.Text("GuestName", TJsonApi::MaxTextCharacters, false);
    stay.CheckIn = fields.Time("CheckInTime");
    stay.CheckOut = fields.Time("CheckOutTime");
    if (stay.CheckOut <= stay.CheckIn) throw TFieldError{"CheckOutTime", "must be later than CheckInTime"};
    stay.Carried.IsCopy = copy;
    return stay;
}

// The query's parameters, each known and given once.
std::map<std::string, std::string> QueryOf(const THttpRequest& request, std::initializer_list<std::string_view> known) {
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : request.Query) {
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw TFieldError{name, "is not a parameter of this request"};
        if (!values.emplace(name, value).second) throw TFieldError{name, "given twice"};
    }
    return values;
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

bool Allows(const TApiRoute& route, TApiRole role) {
    return std::find(route.Roles.begin(), route.Roles.end(), role) != route.Roles.end();
}

// The path's segments, percent-decoded; nullopt when one does not decode.
std::optional<std::vector<std::string>> Segments(std::string_view path) {
    std::vector<std::string> segments;
    if (!path.starts_with('/')) return std::nullopt;
    path.remove_prefix(1);
    for (;;) {
        std::size_t slash = path.find('/');
        auto segment = PercentDecode(path.substr(0, slash), false);
        if (!segment) return std::nullopt;
        segments.push_back(std::move(*segment));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// Whether the path's segments match the route's template; a {Name} segment
// matches any one non-empty segment, whose value goes to parameter.
bool Matches(std::string_view pattern, const std::vector<std::string>& segments, std::string& parameter) {
    auto wanted = *Segments(pattern);
    if (wanted.size() != segments.size()) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i].starts_with('{')) {
            if (segments[i].empty()) return false;
            parameter = segments[i];
        } else if (wanted[i] != segments[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

const std::vector<TApiRoute>& ApiRoutes() {
    using enum TApiRole;
    static const std::vector<TApiRoute> routes = {
        {"POST", "/v1/keys", {Pms, Desk}, true},
        {"POST", "/v1/keys/copies", {Pms, Desk}, true},
        {"GET", "/v1/card", {Pms, Desk}, false},
        {"DELETE", "/v1/card", {Pms, Desk}, true},
        {"GET", "/v1/rooms/{RoomKey}/stay", {Desk, Read}, false},
        {"GET", "/v1/issues", {Desk, Read}, false},
        {"GET", "/v1/health", {Pms, Desk, Read}, false},
    };
    return routes;
}

THttpResponse ProblemResponse(int status, std::string_view name, std::string_view title, const std::string& detail,
                              const std::string& field) {
    json body = {{"type", "urn:portello:problem:" + std::string(name)},
                 {"title", title},
                 {"status", status},
                 {"detail", detail}};
    if (!field.empty()) body["field"] = field;
    return {status, std::string(kProblemJson), Dump(body), {{"Cache-Control", "no-store"}}};
}

TJsonApi::TJsonApi(TServerContext& context, TIdempotencyStore& keys, std::function<bool()> encoderSessionOpen,
                   TUnixClock unixNow)
    : context_(context), keys_(keys), encoderSessionOpen_(std::move(encoderSessionOpen)), unixNow_(std::move(unixNow)) {
    if (!unixNow_)
        unixNow_ = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
}

THttpResponse TJsonApi::Handle(const THttpRequest& request, const TApiIdentity& caller) {
    if (request.BodyTooLarge)
        return ProblemResponse(413, problem::BodyTooLarge, "Body too large", "a request body holds at most 16384 bytes");
    auto segments = Segments(request.Path);
    if (!segments) return ProblemResponse(400, problem::BadRequest, "Bad request", "the path does not decode");
    const TApiRoute* route = nullptr;
    std::string parameter, allowed;
    for (const TApiRoute& candidate : ApiRoutes()) {
        std::string value;
        if (!Matches(candidate.Path, *segments, value)) continue;
        allowed += (allowed.empty() ? "" : ", ") + std::string(candidate.Method);
        if (candidate.Method == request.Method) {
            route = &candidate;
            parameter = value;
        }
    }
    if (!route) {
        if (allowed.empty()) return ProblemResponse(404, problem::NotFound, "Not found", "no such resource: " + request.Path);
        THttpResponse answer = ProblemResponse(405, problem::MethodNotAllowed, "Method not allowed",
                                               request.Method + " is not allowed here; " + allowed + " is");
        answer.Headers.emplace_back("Allow", allowed);
        return answer;
    }
    if (!Allows(*route, caller.Role))
        return ProblemResponse(403, problem::Forbidden, "Forbidden",
                               "the token \"" + caller.Name + "\" has the role " + std::string(ApiRoleName(caller.Role)) +
                                   ", which may not " + request.Method + " " + std::string(route->Path));
    try {
        if (route->Path == "/v1/keys") return Issue(request, caller, false);
        if (route->Path == "/v1/keys/copies") return Issue(request, caller, true);
        if (route->Path == "/v1/card") return route->Method == "GET" ? ReadCard(request) : EraseCard(request, caller);
        if (route->Path == "/v1/rooms/{RoomKey}/stay") return RoomStay(request, parameter);
        if (route->Path == "/v1/issues") return Issues(request);
        return Health(request, caller);
    } catch (const TFieldError& error) {
        return BadField(error);
    }
}

THttpResponse TJsonApi::Once(const THttpRequest& request, const TApiIdentity& caller, const std::string& canonicalBody,
                             const std::function<TDone(const TKeeper*)>& work) {
    std::optional<std::string> key = request.Header("idempotency-key");
    if (key && (key->empty() || key->size() > MaxIdempotencyKeyCharacters ||
                !std::all_of(key->begin(), key->end(), [](char c) { return c > 0x20 && c < 0x7F; })))
        throw TFieldError{"Idempotency-Key", "must be 1 to 255 visible ASCII characters"};
    std::lock_guard request_lock(RequestLock());
    if (!key) return work(nullptr).Answer;
    const TRequestKey requestKey{caller.Name, *key, Sha256Hex(request.Method + " " + request.Path + "\n" + canonicalBody)};
    const int64_t now = unixNow_();
    TIdempotencyStore::TClaimResult claim = keys_.Claim(requestKey, now);
    switch (claim.Kind) {
        case TIdempotencyStore::TClaim::Replay:
            return {claim.Answer.Status, claim.Answer.ContentType, claim.Answer.Body,
                    {{"Cache-Control", "no-store"}, {ReplayedHeader, "true"}}};
        case TIdempotencyStore::TClaim::Mismatch:
            return ProblemResponse(422, problem::KeyReused, "Idempotency-Key used for another request",
                                   "this key was sent before with another request; use a new key for a new request",
                                   "Idempotency-Key");
        case TIdempotencyStore::TClaim::InProgress:
            return ProblemResponse(409, problem::InProgress, "The outcome of the first request with this key is unknown",
                                   "its answer could not be stored; read the card (GET /v1/card) before you send the "
                                   "request again with a new key",
                                   "Idempotency-Key");
        case TIdempotencyStore::TClaim::Unavailable:
            return ProblemResponse(503, problem::StoreUnavailable, "The record store cannot be reached",
                                   "requests with an Idempotency-Key are carried out only while the store can tell "
                                   "whether the key was used; nothing was done");
        case TIdempotencyStore::TClaim::Claimed: break;
    }
    auto stored = [](const THttpResponse& answer) { return TStoredAnswer{answer.Status, answer.ContentType, answer.Body}; };
    const TKeeper keeper = [&](soci::session& sql, const THttpResponse& answer) {
        keys_.Keep(sql, requestKey, stored(answer), now);
    };
    TDone done;
    try {
        done = work(&keeper);
    } catch (...) {
        keys_.Release(requestKey);
        throw;
    }
    if (!done.Kept && !keys_.Complete(requestKey, stored(done.Answer), now)) keys_.Unknown(requestKey);
    keys_.Release(requestKey);
    return done.Answer;
}

THttpResponse TJsonApi::Issue(const THttpRequest& request, const TApiIdentity& caller, bool copy) {
    auto parsed = ParseObject(request, false);
    if (auto* refused = std::get_if<THttpResponse>(&parsed)) return *refused;
    const json& body = std::get<json>(parsed);
    const TGuestStay stay = StayFrom(body, copy);
    return Once(request, caller, Dump(body), [&](const TKeeper* keeper) -> TDone {
        auto respond = [&](const TCardOutcome& outcome) {
            if (outcome.StoreRefused)
                return ProblemResponse(503, problem::StoreUnavailable, "The record store cannot keep the row",
                                       "the record store is down and its outbox cannot take a row: no card was issued");
            if (!outcome.Ok) return CardProblem(outcome.Failure, "发卡失败");
            return JsonResponse(201, {{"ResultCode", "200"},
                                      {"ResultMessage", "发卡成功"},
                                      {"CardNo", outcome.CardNo},
                                      {"RoomKey", stay.BuildingCode + stay.FloorCode + stay.RoomNo},
                                      {"IsCopy", copy},
                                      {"ValidFrom", TimeText(outcome.Start)},
                                      {"ValidTo", TimeText(outcome.End)}});
        };
        // With a key, the answer goes into the transaction of the rows.
        TDoorlockOperations::TAlsoInTransaction keep;
        if (keeper)
            keep = [&](soci::session& sql, const TCardOutcome& outcome) { (*keeper)(sql, respond(outcome)); };
        TDoorlockOperations operations(context_);
        operations.Received(request.Method + " " + request.Path + " " + OnOneLine(request.Body));
        operations.Started();
        TCardOutcome outcome;
        try {
            outcome = operations.IssueCard(stay, keep);
        } catch (const TRequestError& error) {
            // As on the XML port: the request ends before the card is touched (a
            // start the room's stored check-in gives, which no card can carry).
            return {ProblemResponse(400, problem::BadRequest, "Bad request", error.what()), false};
        }
        operations.Finished();
        return {respond(outcome), outcome.KeptWithRows};
    });
}

THttpResponse TJsonApi::ReadCard(const THttpRequest& request) {
    QueryOf(request, {});
    std::lock_guard request_lock(RequestLock());
    TDoorlockOperations operations(context_);
    operations.Received(request.Method + " " + request.Path);
    operations.Started();
    TCardOutcome outcome = operations.ReadCard();
    operations.Finished();
    if (!outcome.Ok) return CardProblem(outcome.Failure, "读卡失败");
    const TCardContents& card = outcome.Contents;
    json contents = {{"Kind", card.Kind}, {"KindName", KindName(card.Kind)}};
    if (card.Kind != 20) {
        contents["RoomNo"] = card.Room;
        contents["IsCopy"] = card.IsCopy;
        contents["ValidFrom"] = CardTime(card.Start);
        contents["ValidTo"] = CardTime(card.End);
    }
    return JsonResponse(200, {{"ResultCode", "200"}, {"ResultMessage", "读卡成功"}, {"CardNo", outcome.CardNo},
                              {"Card", contents}});
}

THttpResponse TJsonApi::EraseCard(const THttpRequest& request, const TApiIdentity& caller) {
    QueryOf(request, {});
    auto parsed = ParseObject(request, true);
    if (auto* refused = std::get_if<THttpResponse>(&parsed)) return *refused;
    const json& body = std::get<json>(parsed);
    TFields(body).OnlyThese({});
    return Once(request, caller, "", [&](const TKeeper*) -> TDone {
        TDoorlockOperations operations(context_);
        operations.Received(request.Method + " " + request.Path);
        operations.Started();
        TCardOutcome outcome = operations.EraseCard();
        operations.Finished();
        if (!outcome.Ok) return {CardProblem(outcome.Failure, "注销卡失败 "), false};
        return {JsonResponse(200, {{"ResultCode", "200"}, {"ResultMessage", "注销卡成功 "}, {"CardNo", 0}}), false};
    });
}

THttpResponse TJsonApi::RoomStay(const THttpRequest& request, const std::string& roomKey) {
    QueryOf(request, {});
    if (Characters(roomKey) > MaxRoomKeyCharacters || HasControlCharacter(roomKey))
        throw TFieldError{"RoomKey", "must be at most " + std::to_string(MaxRoomKeyCharacters) +
                                         " characters without control characters"};
    std::lock_guard request_lock(RequestLock());
    std::optional<TDateTime> since = context_.Store.GetLastCheckInTime(roomKey);
    json answer = {{"RoomKey", roomKey}, {"LastCheckInTime", nullptr}, {"Keys", json::array()}};
    if (!since) return JsonResponse(200, answer);
    auto rows = RoomIssueRows(context_.Store, roomKey, *since, MaxRows);
    if (!rows) return ProblemResponse(503, problem::StoreUnavailable, "The record store cannot be reached", "try again");
    answer["LastCheckInTime"] = TimeText(*since);
    for (const TIssueRecord& row : *rows) answer["Keys"].push_back(RowJson(row));
    return JsonResponse(200, answer);
}

THttpResponse TJsonApi::Issues(const THttpRequest& request) {
    auto query = QueryOf(request, {"since", "limit"});
    if (!query.contains("since")) throw TFieldError{"since", "is required"};
    auto since = ParseTimeText(query["since"]);
    if (!since) throw TFieldError{"since", "must be a local time yyyy-MM-ddThh:mm:ss"};
    int limit = DefaultRows;
    if (query.contains("limit")) {
        auto value = ParseDecimal(query["limit"]);
        if (!value || *value < 1 || *value > MaxRows)
            throw TFieldError{"limit", "must be a number from 1 to " + std::to_string(MaxRows)};
        limit = *value;
    }
    std::lock_guard request_lock(RequestLock());
    auto rows = IssueRowsSince(context_.Store, *since, limit);
    if (!rows) return ProblemResponse(503, problem::StoreUnavailable, "The record store cannot be reached", "try again");
    json answer = {{"Since", TimeText(*since)}, {"Issues", json::array()}};
    for (const TIssueRecord& row : *rows) answer["Issues"].push_back(RowJson(row));
    return JsonResponse(200, answer);
}

THttpResponse TJsonApi::Health(const THttpRequest& request, const TApiIdentity& caller) {
    QueryOf(request, {});
    std::lock_guard request_lock(RequestLock());
    const bool reachable = context_.Store.Run([](soci::session&) {});
    return JsonResponse(200, {{"Status", reachable ? "ok" : "degraded"},
                              {"Token", {{"Name", caller.Name}, {"Role", ApiRoleName(caller.Role)}}},
                              {"EncoderSessionOpen", encoderSessionOpen_ ? encoderSessionOpen_() : false},
                              {"Store", {{"Reachable", reachable}, {"PendingWrites", context_.Store.PendingWrites()}}}});
}

}  // namespace portello
