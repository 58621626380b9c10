// The contract between the listener and the protocol handlers: one handler per
// connection, one HandleMessage call with the decoded request text, and the
// handler writes at most one response on the connection itself.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace portello {

// Where a handler writes its response: a socket in the server, a buffer in tests.
class TConnection {
public:
    virtual ~TConnection() = default;
    // Writes all bytes in one piece; false when the peer has gone.
    virtual bool Write(std::string_view bytes) = 0;
};

// Raised inside HandleMessage when a request cannot be carried out (text that is
// not XML, a missing element, an unreadable date): the request ends without a
// response and the listener closes the connection.
class TRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRequestHandler {
public:
    virtual ~TRequestHandler() = default;
    // Called once, under the request lock. May throw: the connection is then
    // closed without a response.
    virtual void HandleMessage(TConnection& connection, const std::string& text) = 0;
};

}  // namespace portello
