// The PMS's side of the door-lock protocol: building the requests and carrying
// one request over one TCP connection. Used by the command-line client, the load
// client and the tests.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace portello::pms {

struct TIssueCardFields {
    std::string RegisterId, BuildingCode, FloorCode, RoomNo, GuestName;
    std::string CheckInDate, CheckInTime, CheckOutDate, CheckOutTime;  // "yyyy-MM-dd", "hh:mm:ss"
    bool IsCopy = false;
};

// The request documents, as UTF-8 text (without the terminating zero byte).
std::string IssueCardRequest(const TIssueCardFields& fields);
std::string ReadCardRequest();
std::string EraseCardRequest();

struct TReply {
    bool Answered = false;  // a response up to its zero byte arrived
    std::string Response;   // the response without its zero byte
};

// Connects, sends the bytes as they are (the caller adds the zero byte), and
// reads the response up to its zero byte or until the server closes. Throws
// std::runtime_error when the server cannot be reached or does not finish within
// the timeout.
TReply Exchange(const std::string& host, int port, std::string_view bytes,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Exchange with the request text and its zero byte.
TReply SendRequest(const std::string& host, int port, const std::string& request,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace portello::pms
