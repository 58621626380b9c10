#include "app/WatchdogUnit.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace portello {

TWatchdog::TWatchdog() {
    uint64_t microseconds = 0;
    if (::sd_watchdog_enabled(0, &microseconds) > 0) timeout_ = std::chrono::microseconds(microseconds);
}

std::chrono::milliseconds TWatchdog::TurnInterval() const {
    return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(timeout_ / 3));
}

void TWatchdog::Alive() {
    if (!Active()) return;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t last = lastSentMs_;
    const int64_t spacing = std::min<int64_t>(1000, TurnInterval().count());
    if (now - last < spacing || !lastSentMs_.compare_exchange_strong(last, now)) return;
    ::sd_notify(0, "WATCHDOG=1");
    ++sent_;
}

}  // namespace portello
