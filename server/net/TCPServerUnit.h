// TTCPServer: the listener of Portello. It binds a port on all local IPv4
// addresses and runs every accepted connection on a thread of its own.
//
// The connection threads take turns at listening, and the thread that accepts a
// connection serves it itself. When the request has come whole with the
// connection (the usual case: a connection is taken on once its first bytes are
// there), that thread serves it at once and listens again afterwards; meanwhile
// the next connections wait in the system's queue, as their requests would wait
// for the request lock anyway, and one thread on one processor, its caches warm,
// serves request after request. A connection whose request may still take its
// time gets the thread alone while another listens: an idle one, else a new one.
// A request thus never waits for a hand-over from a listening thread to a serving
// one, nor for a thread to be made: a new thread, on a machine whose processors
// are busy with other programs, may wait for the scheduler's next tick (about
// 4 ms) before it first runs. Threads kept idle for a while end, down to a few.
//
// Plain POSIX sockets and std::thread rather than Qt Network: the listener must
// work without an event loop (connection threads block in their reads, the core
// runs in tests and tools that have no Qt application), and a blocking socket per
// thread is exactly the model the protocol describes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "net/AllowedClients.h"
#include "protocols/RequestHandlerUnit.h"
#include "posix/file_descriptor.h"

namespace portello {

// The longest request: bytes before the terminating zero byte.
constexpr std::size_t MaxRequestBytes = 16384;

// Raises the soft limit of open descriptors to the hard limit. Every open
// connection holds a descriptor (and a thread) for as long as its peer keeps it
// open, and the usual soft limit of 1024 would let a thousand idle peers shut the
// door on everyone else. Answers the soft limit in force afterwards.
long RaiseOpenFileLimit();

// One accepted connection, as its thread sees it.
class TSocketConnection : public TConnection {
public:
    explicit TSocketConnection(int fd) : fd_(fd) {}

    // Reads up to the first zero byte (consumed, not returned). Throws TRequestError
    // ("Max line length exceeded.") when more than MaxRequestBytes come before it,
    // and when the peer closes or the read fails first.
    std::string ReadRequest();

    bool Write(std::string_view bytes) override;

private:
    int fd_;
};

class TTCPServer {
public:
    // Runs on the connection's own thread, once per connection; the connection is
    // closed when it returns or throws.
    using TExecute = std::function<void(TSocketConnection&)>;

    // idleLife: how long a connection thread beyond the few kept in reserve
    // waits for work before it ends.
    explicit TTCPServer(TExecute execute, std::chrono::milliseconds idleLife = std::chrono::seconds(30))
        : execute_(std::move(execute)), idleLife_(idleLife) {}
    ~TTCPServer() { Stop(); }
    TTCPServer(const TTCPServer&) = delete;
    TTCPServer& operator=(const TTCPServer&) = delete;

    // Limits the peers whose connections are served; the others are closed at
    // once, unread. Takes effect at the next Start.
    void SetAllowedClients(TAllowedClients allowed) { allowed_ = std::move(allowed); }

    // Called by the thread that has the listening turn, each time round and at
    // least every interval while no connection comes: the service's watchdog is
    // kept alive from here, so a server whose listener no longer turns (a
    // request hung while holding the turn) is restarted. Set before Start.
    void SetTurnHook(std::function<void()> hook, std::chrono::milliseconds interval) {
        turnHook_ = std::move(hook);
        turnInterval_ = interval;
    }

    // Binds the port (0: any free port) on all IPv4 addresses and starts accepting.
    // Answers false, with the reason in LastError(), when the port cannot be taken.
    bool Start(int port);
    // Stops accepting, closes the open connections and waits for their threads.
    void Stop();

    bool Active() const { return active_; }
    int Port() const { return port_; }  // the bound port while active
    std::string LastError() const;
    // "listening on port N", the last error, or "stopped".
    std::string StateText() const;

private:
    // One open connection being served.
    struct TClient {
        std::mutex lock;  // guards fd against Stop shutting down a closed descriptor
        vt::FileDescriptor fd;
    };
    // One connection thread; finished (under clientsLock_) once it is about to end.
    struct TWorker {
        std::thread thread;
        bool finished = false;
    };

    // Idle threads kept however long they wait.
    static constexpr std::size_t KeptIdleWorkers = 4;

    // Makes a connection thread. Called with clientsLock_ held; answers false when
    // the system has no thread to give.
    bool AddWorker();
    void Work(TWorker& self);
    // The listening turn: waits for the next connection from an admitted peer.
    // Answers a closed descriptor when the listener stops.
    vt::FileDescriptor Accept();
    // Out of descriptors: accepts the waiting connection on the spare descriptor
    // and closes it. Answers false when that was not possible.
    bool ShedPendingConnection();
    void Pause(int milliseconds);
    void Serve(TClient& client);
    // Waits for the threads that ended for want of work.
    void ReapFinished();

    TExecute execute_;
    std::chrono::milliseconds idleLife_;
    TAllowedClients allowed_;
    std::function<void()> turnHook_;
    std::chrono::milliseconds turnInterval_{-1};
    vt::FileDescriptor listener_;
    vt::FileDescriptor wake_;  // eventfd that tells the listening thread to stop
    // Held in reserve for the moment the process runs out of descriptors: closing
    // it lets the listening thread take the waiting connection and close it at
    // once, instead of finding it pending again and again (a busy loop).
    vt::FileDescriptor spare_;
    std::atomic<bool> active_{false};
    int port_ = 0;

    // Guards what follows.
    mutable std::mutex clientsLock_;
    std::condition_variable turnFree_;  // nobody listens now, or the listener stops
    std::list<std::unique_ptr<TClient>> clients_;  // the connections being served
    std::list<std::unique_ptr<TWorker>> workers_;
    bool listening_ = false;        // a thread has the listening turn
    std::size_t idleWorkers_ = 0;   // threads waiting for the turn
    bool stopping_ = false;
    std::string lastError_;
};

}  // namespace portello
