#include "values/DailyCountUnit.h"

namespace portello {

void TDailyCount::Roll() const {
    const auto today = std::chrono::floor<std::chrono::days>(clock_());
    if (today != day_) {
        day_ = today;
        count_ = 0;
    }
}

void TDailyCount::Add() {
    std::lock_guard guard(lock_);
    Roll();
    ++count_;
}

int64_t TDailyCount::Today() const {
    std::lock_guard guard(lock_);
    Roll();
    return count_;
}

}  // namespace portello
