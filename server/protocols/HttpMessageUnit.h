// One HTTP request and its answer as plain values: what the HTTP listener
// (http/HttpServerUnit.h) hands to Portello's JSON API and front-desk page and
// what it sends back. Tests build them directly and need no socket.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portello {

struct THttpRequest {
    std::string Method;  // "GET", "POST", ...
    std::string Path;    // as sent, without the query: percent-escapes not yet decoded
    std::vector<std::pair<std::string, std::string>> Query;  // decoded names and values, in order
    std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case, values as sent
    std::string Body;
    in_addr Client{};  // the peer's IPv4 address
    // Content-Length announced more than the listener takes: the request is
    // answered at once, its body unread (and empty here).
    bool BodyTooLarge = false;

    // The first header of that (lower-case) name; nullopt when absent.
    std::optional<std::string> Header(std::string_view name) const {
        for (const auto& [key, value] : Headers)
            if (key == name) return value;
        return std::nullopt;
    }
};

struct THttpResponse {
    int Status = 200;
    std::string ContentType;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;  // besides Content-Type
};

// Percent-escapes decoded ("%41" is "A"); with plusIsSpace '+' is a blank, as in
// a query. nullopt for a malformed escape or a decoded zero byte.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

}  // namespace portello
