// TDailyCount: how often something happened on the current local day (cards
// issued, card operations that failed); it starts again at 0 when the day
// changes. Safe to add to from every connection thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "values/LocalDateTime.h"

namespace portello {

class TDailyCount {
public:
    explicit TDailyCount(TClock clock = SystemClock()) : clock_(std::move(clock)) {}

    void Add();
    // The count of today.
    int64_t Today() const;

private:
    // Brings the count to the clock's day; called with lock_ held.
    void Roll() const;

    TClock clock_;
    mutable std::mutex lock_;
    mutable std::chrono::local_days day_{};
    mutable int64_t count_ = 0;
};

}  // namespace portello
