// TFailedAuthentications: the rate limit of failed authentications on the HTTP
// API. An address that has failed MaxFailures times within Window is refused
// (429, with the seconds to wait) until that window ends, before its token is
// even looked at, so nobody can try token after token, and nobody can make the
// server spend its time on slow hashes. A successful authentication does not
// clear the count: it is not evidence that the failures were honest.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace portello {

class TFailedAuthentications {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int MaxFailures = 10;
    static constexpr std::chrono::seconds Window{60};
    static constexpr std::size_t MaxAddresses = 4096;  // addresses followed at once

    explicit TFailedAuthentications(TClock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

    // Seconds until the address may try again; 0 when it may now.
    int RetryAfterSeconds(const in_addr& address);
    // Counts a failed authentication of the address.
    void Failed(const in_addr& address);

private:
    struct TCount {
        std::chrono::steady_clock::time_point Since;
        int Failures = 0;
    };
    void ForgetExpired(std::chrono::steady_clock::time_point now);

    TClock clock_;
    std::mutex lock_;
    std::unordered_map<uint32_t, TCount> counts_;
};

}  // namespace portello
