// The PMS's side of the door-lock protocol: building the requests and carrying
// one request over one TCP connection. Used by the command-line client, the load
// client and the tests.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace portello::pms {

struct TIssueCardFields {
    std::string RegisterId, BuildingCode, FloorCode, RoomNo, GuestName;
    std::string CheckInDate, CheckInTime, CheckOutDate, CheckOutTime;  // "yyyy-MM-dd", "hh:mm:ss"
    bool IsCopy = false;
};

// The request documents, as UTF-8 text (without the terminating zero byte). The
// requestId goes into the RequestID child (position 0), which the server does not
// read: it lets a tester find the request in the server's log.
std::string IssueCardRequest(const TIssueCardFields& fields, const std::string& requestId = "");
std::string ReadCardRequest(const std::string& requestId = "");
std::string EraseCardRequest(const std::string& requestId = "");

// Nobody listens at the address (or it cannot be resolved).
class TConnectError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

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

// What came back on one connection, up to the server's close.
struct TWholeReply {
    std::string Bytes;  // everything received, zero bytes included
    bool Reset = false;  // the connection ended in an error (reset) rather than a close
};

// Like Exchange, but reads on until the server closes the connection, so that a
// caller can check there was exactly one response and nothing after it.
TWholeReply ExchangeWhole(const std::string& host, int port, std::string_view bytes,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Exchange with the request text and its zero byte.
TReply SendRequest(const std::string& host, int port, const std::string& request,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace portello::pms
