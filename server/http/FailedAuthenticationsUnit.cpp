#include "http/FailedAuthenticationsUnit.h"

namespace portello {

int TFailedAuthentications::RetryAfterSeconds(const in_addr& address) {
    std::lock_guard guard(lock_);
    auto found = counts_.find(address.s_addr);
    if (found == counts_.end() || found->second.Failures < MaxFailures) return 0;
    const auto left = found->second.Since + Window - clock_();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        counts_.erase(found);
        return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

void TFailedAuthentications::Failed(const in_addr& address) {
    std::lock_guard guard(lock_);
    const auto now = clock_();
    if (counts_.size() >= MaxAddresses) ForgetExpired(now);
    // Still full: the oldest window gives way (an address among thousands
    // failing at once gets a fresh count, the others keep theirs).
    if (counts_.size() >= MaxAddresses && !counts_.contains(address.s_addr)) {
        auto oldest = counts_.begin();
        for (auto it = counts_.begin(); it != counts_.end(); ++it)
            if (it->second.Since < oldest->second.Since) oldest = it;
        counts_.erase(oldest);
    }
    TCount& count = counts_[address.s_addr];
    if (count.Failures == 0 || now - count.Since >= Window) count = {now, 0};
    ++count.Failures;
}

void TFailedAuthentications::ForgetExpired(std::chrono::steady_clock::time_point now) {
    std::erase_if(counts_, [&](const auto& entry) { return now - entry.second.Since >= Window; });
}

}  // namespace portello
