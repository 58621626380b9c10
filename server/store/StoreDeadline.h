// TStoreDeadline: the time limit of one operation on a database server's
// connection, kept by the client. The server's own statement_timeout ends a
// statement it is running, but not a wait for a server that no longer answers
// (a host that drops every packet, a proxy that stopped forwarding): the client
// library then waits for as long as the operating system keeps the connection.
// A watchdog thread shuts the connection's socket down when an armed limit
// passes; the operation fails at once, and the connection is given up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace portello {

class TStoreDeadline {
public:
    TStoreDeadline() = default;
    ~TStoreDeadline();
    TStoreDeadline(const TStoreDeadline&) = delete;
    TStoreDeadline& operator=(const TStoreDeadline&) = delete;

    // Armed while it lives; socket < 0 arms nothing.
    class TGuard {
    public:
        TGuard(TStoreDeadline& owner, int socket, std::chrono::milliseconds limit);
        ~TGuard();
        TGuard(const TGuard&) = delete;
        TGuard& operator=(const TGuard&) = delete;
        // Whether the limit passed and the socket was shut down.
        bool Expired() const;

    private:
        TStoreDeadline& owner_;
        uint64_t id_ = 0;
    };

private:
    struct TArmed {
        int Socket;
        std::chrono::steady_clock::time_point Until;
        bool Expired = false;
    };
    void Watch();

    std::mutex lock_;
    std::condition_variable changed_;
    std::map<uint64_t, TArmed> armed_;
    uint64_t nextId_ = 1;
    bool stop_ = false;
    std::thread watcher_;  // started at the first guard that arms a socket
};

}  // namespace portello
