// The requests answered at the stop (RequestGateUnit.h).
#include "app/RequestGateUnit.h"

namespace portello {

bool TRequestGate::Admit() {
    std::lock_guard guard(lock_);
    if (closed_) return false;
    ++inFlight_;
    return true;
}

bool TRequestGate::MayStart() const {
    std::lock_guard guard(lock_);
    return !expired_;
}

void TRequestGate::Done() {
    std::lock_guard guard(lock_);
    if (--inFlight_ == 0) idle_.notify_all();
}

bool TRequestGate::Drain(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    closed_ = true;
    bool all = idle_.wait_for(guard, limit, [this] { return inFlight_ == 0; });
    expired_ = !all;
    return all;
}

}  // namespace portello
