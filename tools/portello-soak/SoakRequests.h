// The requests of the soak test and what came back for each: the PMS's side of
// the door-lock protocol, with every response checked against the forms the
// protocol allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace portello::soak {

using Clock = std::chrono::steady_clock;

enum class TKind { IssueNew, IssueCopy, Read, Erase };
constexpr int KindCount = 4;
const char* KindName(TKind kind);
inline bool IsIssue(TKind kind) { return kind == TKind::IssueNew || kind == TKind::IssueCopy; }

// The rooms of the soak hotel: building 01, floor 02, room numbers from 1000 up.
struct TRoom {
    int Number = 0;
    std::string RoomNo() const { return std::to_string(Number); }
    std::string Key() const { return "0102" + RoomNo(); }
};
TRoom RoomAt(int index);

// The identifiers a request carries, so that its log lines and its issue record
// can be found again: RequestID (read by nobody) and, for issues, RegisterId.
std::string RegisterIdOf(int id);
std::string GuestNameOf(int id);  // with an apostrophe, an ampersand and Chinese text

// The request text (without the zero byte).
std::string RequestText(int id, TKind kind, const TRoom& room);

// A response, as the protocol defines it.
struct TResponse {
    bool Ok = false;  // "200"; else "500"
    int64_t CardNo = 0;
};

// Checks the bytes received on one connection: exactly one response document of
// the kind's forms, its zero byte last, nothing after it. Answers the response, or
// nothing with the reason in problem. No bytes at all is not a response either.
std::optional<TResponse> ParseResponse(TKind kind, const std::string& bytes, std::string& problem);

// One request of the soak and its fate.
struct TRecord {
    int Id = 0;
    TKind Kind = TKind::Read;
    TRoom Room;
    Clock::time_point Sent, Done;
    bool Closed = false;  // the connection closed (or was reset) without a response
    std::string Problem;  // a malformed or unexpected answer
    std::optional<TResponse> Response;
};

}  // namespace portello::soak
