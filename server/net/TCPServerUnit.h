// TTCPServer: the listener of Portello. It binds a port on all local IPv4
// addresses and runs every accepted connection on a thread of its own.
//
// One thread listens. A connection whose request has come whole with it (the
// usual case: a connection is taken on once its first bytes are there) is served
// at once by that thread, which listens again afterwards; meanwhile the next
// connections wait in the system's queue, as their requests would wait for the
// request lock anyway, and one thread on one processor, its caches warm, serves
// request after request. A request thus never waits for a hand-over from a
// listening thread to a serving one, nor for a thread to be made: a new thread,
// on a machine whose processors are busy with other programs, may wait for the
// scheduler's next tick (about 4 ms) before it first runs. A connection whose
// request may still take its time is handed to a thread of its own, an idle one
// or else a new one that the warden (below) makes, and the listening thread goes
// straight back to listening: a crowd of peers that send nothing holds up the
// requests queued behind it only for the moment it takes to accept each, not
// for threads to be made and scheduled.
//
// What a peer may hold is bounded (TListenerLimits, from Option.ini): a request
// must come whole within a deadline, a connection waiting for its request has
// TCP keepalive (so that a peer that vanished without closing is found and its
// thread freed), and at most so many connections are held at once. Beyond that
// the newest connection is closed unserved, unless its request came whole with
// it, which is served as always (it gets a moment's grace for that, see
// TGraced). A peer closed at the deadline, found gone, or shed is counted; the
// counts go to the report (the day's log) at most once a reporting interval,
// not once per peer.
//
// A warden thread keeps house off the path of the requests: it makes the
// threads for connections handed over, waits for the threads that ended, lets
// threads kept idle beyond the few in reserve end once they have been idle for
// their idle life, one at a time at a steady pace, and writes the counts. A
// crowd of peers that leaves at once thus does not end thousands of threads at
// once, which would hold up the requests in flight on the listener's lock and
// on the process's memory map (each ending thread gives its stack back).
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
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "net/AllowedClients.h"
#include "protocols/RequestHandlerUnit.h"
#include "settings/ListenerLimits.h"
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
    using TDeadline = std::chrono::steady_clock::time_point;
    // Why reading the request ended early, where the listener counts it.
    enum class TEnding { None, DeadlinePassed, PeerGone };

    // deadline: when the request must have come whole (none by default).
    explicit TSocketConnection(int fd, TDeadline deadline = TDeadline::max()) : fd_(fd), deadline_(deadline) {}

    // Reads up to the first zero byte (consumed, not returned). Throws TRequestError
    // ("Max line length exceeded.") when more than MaxRequestBytes come before it,
    // and when the peer closes, the read fails or the deadline passes first.
    std::string ReadRequest();

    bool Write(std::string_view bytes) override;

    TEnding Ending() const { return ending_; }

private:
    // Waits until bytes (or the peer's close or an error) can be read; throws at
    // the deadline.
    void WaitForBytes();

    int fd_;
    TDeadline deadline_;
    TEnding ending_ = TEnding::None;
};

// What the listener holds and has turned away since it started.
struct TListenerFigures {
    std::size_t Held = 0;    // connections open now
    uint64_t Shed = 0;       // closed at once unserved: over the cap, or no thread or descriptor for them
    uint64_t TimedOut = 0;   // closed because their request had not come whole by the deadline
    uint64_t FoundGone = 0;  // peers that vanished without closing, found by keepalive
};

class TTCPServer {
public:
    // Runs on the connection's own thread, once per connection; the connection is
    // closed when it returns or throws.
    using TExecute = std::function<void(TSocketConnection&)>;
    // Takes one line of counts (see ReportInterval).
    using TReport = std::function<void(const std::string& line)>;

    // idleLife: how long threads beyond the few kept in reserve wait for work
    // before they begin to end. reportInterval: the least time between two lines
    // of counts.
    explicit TTCPServer(TExecute execute, std::chrono::milliseconds idleLife = std::chrono::seconds(30),
                        std::chrono::milliseconds reportInterval = std::chrono::minutes(1))
        : execute_(std::move(execute)), idleLife_(idleLife), reportInterval_(reportInterval) {}
    ~TTCPServer() { Stop(); }
    TTCPServer(const TTCPServer&) = delete;
    TTCPServer& operator=(const TTCPServer&) = delete;

    // Each of these takes effect at the next Start.
    // Limits the peers whose connections are served; the others are closed at
    // once, unread.
    void SetAllowedClients(TAllowedClients allowed);
    void SetLimits(const TListenerLimits& limits);
    // Where the counts of peers closed at the deadline, found gone and shed go:
    // one line when the first comes, then at most one line a reporting interval,
    // and the rest when the listener stops. Without it they are only counted.
    void SetReport(TReport report);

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
    // Since the last Start.
    TListenerFigures Figures() const;

private:
    // One open connection being served.
    struct TClient {
        std::mutex lock;  // guards fd against Stop shutting down a closed descriptor
        vt::FileDescriptor fd;
        std::chrono::steady_clock::time_point accepted;  // its request's deadline runs from here
    };
    using TClients = std::list<std::unique_ptr<TClient>>;
    // One connection thread, in workers_ while it runs, then in finished_ until
    // the warden has waited for it.
    struct TWorker {
        std::thread thread;
        std::list<std::unique_ptr<TWorker>>::iterator place;
    };

    // Idle threads kept however long they wait.
    static constexpr std::size_t KeptIdleWorkers = 4;
    // The pace at which idle threads beyond those end: one each so long.
    static constexpr std::chrono::milliseconds RetirementGap{1};

    // Makes a connection thread (clientsLock_ held, released while the thread is
    // made); answers false when the system has no thread to give.
    bool AddWorker(std::unique_lock<std::mutex>& guard);
    void Work(TWorker& self);
    // A connection beyond the cap whose request was not there yet when it was
    // taken on. It waits a moment (GraceTime) before it is shed, unless its
    // request has come whole by then: under a flood the system makes
    // connections from SYN cookies and hands them over on the peer's
    // acknowledgement, a moment before the request the peer sent with it. At
    // most GraceSlots wait; a newcomer's needing the place ends the oldest's wait.
    struct TGraced {
        vt::FileDescriptor fd;
        std::chrono::steady_clock::time_point accepted;
        bool whole;
    };
    static constexpr std::chrono::milliseconds GraceTime{100};
    static constexpr std::size_t GraceSlots = 64;

    // The listening thread's work, until the listener stops (clientsLock_ held,
    // released while it waits and serves).
    void Listen(std::unique_lock<std::mutex>& guard);
    // What becomes of a connection taken on (clientsLock_ held): served at once
    // when its request came whole, else handed to a thread of its own; beyond
    // the cap it is shed, or put among the graced ones when they are given.
    void Take(std::unique_lock<std::mutex>& guard, vt::FileDescriptor& fd, std::chrono::steady_clock::time_point accepted,
              bool whole, std::deque<TGraced>* graced);
    // Waits for the next connection from an admitted peer until the given time.
    // Answers a closed descriptor when the time has come or the listener stops.
    vt::FileDescriptor Accept(std::chrono::steady_clock::time_point until);
    // Out of descriptors: accepts the waiting connection on the spare descriptor
    // and closes it. Answers false when that was not possible.
    bool ShedPendingConnection();
    void Pause(int milliseconds);
    // Connections handed over beyond what the idle and starting threads will
    // take up (clientsLock_ held).
    std::ptrdiff_t UnclaimedHanded() const;
    // Serves one connection; answers why reading its request ended early, if it did.
    TSocketConnection::TEnding Serve(TClient& client, bool waitsForRequest);
    // Drops a connection served and counts how it ended (clientsLock_ held).
    void Forget(TClients::iterator client, TSocketConnection::TEnding ending);
    // Counts one peer (clientsLock_ held) and wakes the warden when the count is news.
    void Count(uint64_t TListenerFigures::*counter);
    // The warden's work (see the header comment).
    void Watch();
    // The line of counts since the last one; clientsLock_ held.
    std::string CountsLine() const;

    TExecute execute_;
    const std::chrono::milliseconds idleLife_;
    const std::chrono::milliseconds reportInterval_;
    // What Start takes on, set by the Set... calls, and what is in force.
    TAllowedClients nextAllowed_, allowed_;
    TListenerLimits nextLimits_, limits_;
    TReport nextReport_, report_;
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
    std::condition_variable idleWake_;    // a connection was handed over, a thread may end, or the listener stops
    std::condition_variable wardenWake_;  // a thread ended, a peer was counted, or the listener stops
    TClients clients_;                    // the connections being served
    std::list<TClients::iterator> handed_;  // connections handed over, for idle threads to take up
    std::list<std::unique_ptr<TWorker>> workers_;
    std::list<std::unique_ptr<TWorker>> finished_;
    std::thread warden_;
    bool listening_ = false;        // a thread listens
    std::size_t idleWorkers_ = 0;   // threads waiting for a connection
    std::size_t retiring_ = 0;      // idle threads the warden has told to end, not yet ended
    std::size_t starting_ = 0;      // threads made that have not yet begun their work
    bool stopping_ = false;
    TListenerFigures figures_, reported_;  // counts so far, and at the last line
    std::string lastError_;
};

}  // namespace portello
