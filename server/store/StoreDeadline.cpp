// The client-side time limit of a database operation (StoreDeadline.h).
#include "store/StoreDeadline.h"

#include <sys/socket.h>

namespace portello {

TStoreDeadline::~TStoreDeadline() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

TStoreDeadline::TGuard::TGuard(TStoreDeadline& owner, int socket, std::chrono::milliseconds limit) : owner_(owner) {
    if (socket < 0) return;
    {
        std::lock_guard guard(owner_.lock_);
        id_ = owner_.nextId_++;
        owner_.armed_.emplace(id_, TArmed{socket, std::chrono::steady_clock::now() + limit});
        if (!owner_.watcher_.joinable()) owner_.watcher_ = std::thread([&owner = owner_] { owner.Watch(); });
    }
    owner_.changed_.notify_all();
}

TStoreDeadline::TGuard::~TGuard() {
    if (id_ == 0) return;
    std::lock_guard guard(owner_.lock_);
    owner_.armed_.erase(id_);
}

bool TStoreDeadline::TGuard::Expired() const {
    if (id_ == 0) return false;
    std::lock_guard guard(owner_.lock_);
    auto it = owner_.armed_.find(id_);
    return it != owner_.armed_.end() && it->second.Expired;
}

void TStoreDeadline::Watch() {
    std::unique_lock guard(lock_);
    while (!stop_) {
        auto next = std::chrono::steady_clock::time_point::max();
        const auto now = std::chrono::steady_clock::now();
        for (auto& [id, armed] : armed_) {
            if (armed.Expired) continue;
            if (armed.Until <= now) {
                // The guard's owner still blocks in the operation (it disarms under
                // this lock before it closes the socket): the descriptor is its own.
                ::shutdown(armed.Socket, SHUT_RDWR);
                armed.Expired = true;
            } else {
                next = std::min(next, armed.Until);
            }
        }
        if (next == std::chrono::steady_clock::time_point::max())
            changed_.wait(guard);
        else
            changed_.wait_until(guard, next);
    }
}

}  // namespace portello
