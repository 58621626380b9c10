// The service manager's watchdog (WatchdogSec= in the unit): while the manager
// asks for it (WATCHDOG_USEC and WATCHDOG_PID, read by sd_watchdog_enabled), the
// server must say it is alive within that time, or it is killed and started
// again. The listener's own loop says so (TTCPServer::SetTurnHook), so a server
// whose listener stopped turning counts as hung.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace portello {

class TWatchdog {
public:
    // Reads the manager's request; inactive outside a service with a watchdog.
    TWatchdog();
    explicit TWatchdog(std::chrono::microseconds timeout) : timeout_(timeout) {}

    bool Active() const { return timeout_.count() > 0; }
    // How often the listener should turn at least: a third of the time allowed,
    // so that one late turn does not count as a hang.
    std::chrono::milliseconds TurnInterval() const;
    // Tells the manager the server is alive; at most once a second, whatever the
    // rate of the calls (one per connection under load).
    void Alive();
    // How often Alive reached the manager (for tests).
    int64_t Sent() const { return sent_; }

private:
    std::chrono::microseconds timeout_{0};
    std::atomic<int64_t> lastSentMs_{-1000000};
    std::atomic<int64_t> sent_{0};
};

}  // namespace portello
