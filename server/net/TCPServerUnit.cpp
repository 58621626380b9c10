#include "net/TCPServerUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>
#include <system_error>

namespace portello {

namespace {

std::string SystemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Whether reading the request cannot block: its zero byte has arrived (within
// the first bytes waiting), or the peer has closed or the connection failed.
bool RequestArrived(int fd) {
    char bytes[4096];
    ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    return std::memchr(bytes, '\0', static_cast<std::size_t>(n)) != nullptr;
}

// Closes a connection with a reset rather than the usual farewell, so that
// nothing of it lingers in the system (a peer closed unserved gets nothing more).
void CloseAtOnce(vt::FileDescriptor& fd) {
    if (!fd.IsOpen()) return;
    linger abort{1, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    fd.Reset();
}

// TCP keepalive as the limits say: a peer that answers none of the probes makes
// the connection's read fail with ETIMEDOUT.
void EnableKeepAlive(int fd, const TListenerLimits& limits) {
    if (limits.KeepAliveIdleSeconds <= 0) return;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &limits.KeepAliveIdleSeconds, sizeof limits.KeepAliveIdleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &limits.KeepAliveIntervalSeconds,
                 sizeof limits.KeepAliveIntervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &limits.KeepAliveCount, sizeof limits.KeepAliveCount);
}

// How long the listening thread rests when the system refuses a new connection for want
// of resources, so that it does not spin while they are short.
constexpr int ResourcePauseMs = 100;

}  // namespace

long RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

std::string TSocketConnection::ReadRequest() {
    std::string request;
    char chunk[4096];
    while (true) {
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitForBytes();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) throw TRequestError("the peer closed the connection before the end of the request");
        if (n < 0) {
            // Keepalive probes that went unanswered end a read with ETIMEDOUT.
            if (errno == ETIMEDOUT) ending_ = TEnding::PeerGone;
            throw TRequestError(SystemError("Socket error", errno));
        }
        std::string_view got(chunk, static_cast<std::size_t>(n));
        std::size_t zero = got.find('\0');
        request.append(got.substr(0, zero));
        if (request.size() > MaxRequestBytes) throw TRequestError("Max line length exceeded.");
        // Whatever follows the zero byte is discarded with the connection.
        if (zero != std::string_view::npos) return request;
    }
}

void TSocketConnection::WaitForBytes() {
    pollfd watched{fd_, POLLIN, 0};
    while (true) {
        int timeout = -1;
        if (deadline_ != TDeadline::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ending_ = TEnding::DeadlinePassed;
                throw TRequestError("the request did not come whole before its deadline");
            }
            timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT32_MAX));
        }
        const int ready = ::poll(&watched, 1, timeout);
        if (ready > 0) return;  // bytes, the peer's close or an error: the read tells which
        if (ready < 0 && errno != EINTR) throw TRequestError(SystemError("Socket error", errno));
    }
}

bool TSocketConnection::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone gives an error, not SIGPIPE.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void TTCPServer::SetAllowedClients(TAllowedClients allowed) {
    std::lock_guard guard(clientsLock_);
    nextAllowed_ = std::move(allowed);
}

void TTCPServer::SetLimits(const TListenerLimits& limits) {
    std::lock_guard guard(clientsLock_);
    nextLimits_ = limits;
}

void TTCPServer::SetReport(TReport report) {
    std::lock_guard guard(clientsLock_);
    nextReport_ = std::move(report);
}

bool TTCPServer::Start(int port) {
    Stop();
    std::unique_lock guard(clientsLock_);
    lastError_.clear();
    allowed_ = nextAllowed_;
    limits_ = nextLimits_;
    report_ = nextReport_;
    figures_ = reported_ = {};
    auto fail = [&](const std::string& what, int error) {
        lastError_ = SystemError(what, error);
        listener_.Reset();
        wake_.Reset();
        spare_.Reset();
        return false;
    };
    if (port < 0 || port > 65535) {
        lastError_ = "Cannot listen on port " + std::to_string(port) + ": not a port number";
        return false;
    }
    // Non-blocking, so that the listening thread can take connection after
    // connection without waiting in poll between them.
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener_.IsOpen()) return fail("Cannot create the listening socket", errno);
    // Lets a restarted server take its port while old connections linger in
    // TIME_WAIT; a port that another program listens on stays refused.
    int yes = 1;
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // A connection is taken on once its first bytes have come (or, from a peer
    // that sends nothing, after about a second): the request is then usually
    // there whole, and is served at once by the thread that accepts it.
    int deferSeconds = 1;
    ::setsockopt(listener_.Get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("Cannot listen on port " + std::to_string(port), errno);
    if (::listen(listener_.Get(), SOMAXCONN) != 0)
        return fail("Cannot listen on port " + std::to_string(port), errno);
    socklen_t length = sizeof address;
    ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    wake_.Reset(::eventfd(0, EFD_CLOEXEC));
    if (!wake_.IsOpen()) return fail("Cannot create the listener's stop signal", errno);
    spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    try {
        warden_ = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        return fail("Cannot start the listener's warden thread", EAGAIN);
    }
    if (!AddWorker(guard)) {
        stopping_ = true;
        wardenWake_.notify_all();
        guard.unlock();
        warden_.join();
        guard.lock();
        stopping_ = false;
        return fail("Cannot start the listening thread", EAGAIN);
    }
    active_ = true;
    return true;
}

void TTCPServer::Stop() {
    {
        std::lock_guard guard(clientsLock_);
        stopping_ = true;  // from here on no thread is made and no connection taken
        // Wakes the listening thread; the signal stays set until the listener is closed.
        uint64_t one = 1;
        if (wake_.IsOpen()) (void)!::write(wake_.Get(), &one, sizeof one);
        // Wakes every connection thread blocked in a read or write.
        for (auto& client : clients_) {
            std::lock_guard clientGuard(client->lock);
            if (client->fd.IsOpen()) ::shutdown(client->fd.Get(), SHUT_RDWR);
        }
    }
    idleWake_.notify_all();
    wardenWake_.notify_all();
    // The warden first: it may be waiting for threads that ended, and it writes
    // the last counts.
    if (warden_.joinable()) warden_.join();
    std::list<std::unique_ptr<TWorker>> workers, finished;
    {
        std::lock_guard guard(clientsLock_);
        workers.swap(workers_);  // the threads no longer move themselves to finished_
        finished.swap(finished_);
    }
    for (auto& worker : finished) worker->thread.join();
    for (auto& worker : workers) worker->thread.join();
    std::lock_guard guard(clientsLock_);
    handed_.clear();
    clients_.clear();  // connections handed over that no thread took up: closed
    listener_.Reset();
    wake_.Reset();
    spare_.Reset();
    active_ = false;
    stopping_ = false;
    listening_ = false;
    idleWorkers_ = 0;
    retiring_ = 0;
}

std::string TTCPServer::LastError() const {
    std::lock_guard guard(clientsLock_);
    return lastError_;
}

std::string TTCPServer::StateText() const {
    if (active_) return "listening on port " + std::to_string(port_);
    std::string error = LastError();
    return error.empty() ? "stopped" : error;
}

TListenerFigures TTCPServer::Figures() const {
    std::lock_guard guard(clientsLock_);
    TListenerFigures figures = figures_;
    figures.Held = clients_.size();
    return figures;
}

bool TTCPServer::AddWorker(std::unique_lock<std::mutex>& guard) {
    auto place = workers_.insert(workers_.end(), std::make_unique<TWorker>());
    TWorker& worker = **place;
    worker.place = place;
    ++starting_;
    // Made with the lock released, so that the listening thread is not held up
    // meanwhile; the new thread waits for the lock before it looks at anything.
    guard.unlock();
    std::thread thread;
    try {
        thread = std::thread([this, &worker] { Work(worker); });
    } catch (const std::system_error&) {
    }
    guard.lock();
    if (!thread.joinable()) {
        --starting_;
        workers_.erase(place);
        return false;
    }
    worker.thread = std::move(thread);  // before the warden or Stop can wait for it: both run here or later
    return true;
}

void TTCPServer::Work(TWorker& self) {
    std::unique_lock guard(clientsLock_);
    --starting_;
    while (!stopping_) {
        if (!handed_.empty()) {
            const TClients::iterator client = handed_.front();
            handed_.pop_front();
            guard.unlock();
            const TSocketConnection::TEnding ending = Serve(**client, true);
            guard.lock();
            Forget(client, ending);
            continue;
        }
        if (!listening_) {
            listening_ = true;
            Listen(guard);
            listening_ = false;
            break;  // the listener stops
        }
        // Wait for a connection, or for the warden to let this thread end.
        // The first thread beyond the reserve to wait sets the warden's clock going.
        if (++idleWorkers_ == KeptIdleWorkers + 1) wardenWake_.notify_one();
        idleWake_.wait(guard, [this] { return stopping_ || !listening_ || !handed_.empty() || retiring_ > 0; });
        --idleWorkers_;
        if (stopping_ || !listening_ || !handed_.empty()) continue;
        if (idleWorkers_ >= KeptIdleWorkers) {
            --retiring_;
            break;
        }
        retiring_ = 0;  // work came meanwhile: no thread beyond the reserve waits now
    }
    // Once the listener stops, Stop waits for every thread itself.
    if (!stopping_) {
        finished_.splice(finished_.end(), workers_, self.place);
        wardenWake_.notify_one();
    }
}

void TTCPServer::Listen(std::unique_lock<std::mutex>& guard) {
    using Clock = std::chrono::steady_clock;
    // Connections beyond the cap whose request was not there yet when they were
    // taken on, oldest first, each waiting out its grace.
    std::deque<TGraced> graced;
    while (!stopping_) {
        guard.unlock();
        vt::FileDescriptor fd = Accept(graced.empty() ? Clock::time_point::max() : graced.front().accepted + GraceTime);
        const auto accepted = Clock::now();
        const bool whole = fd.IsOpen() && RequestArrived(fd.Get());
        // Those whose grace is over, and the oldest when a newcomer needs its place.
        std::vector<TGraced> settled;
        while (!graced.empty() && (graced.front().accepted + GraceTime <= accepted ||
                                   (fd.IsOpen() && !whole && graced.size() >= GraceSlots))) {
            settled.push_back(std::move(graced.front()));
            graced.pop_front();
        }
        for (TGraced& g : settled) g.whole = RequestArrived(g.fd.Get());
        guard.lock();
        if (stopping_) return;
        for (TGraced& g : settled) Take(guard, g.fd, g.accepted, g.whole, nullptr);
        if (fd.IsOpen()) Take(guard, fd, accepted, whole, &graced);
    }
}

void TTCPServer::Take(std::unique_lock<std::mutex>& guard, vt::FileDescriptor& fd,
                      std::chrono::steady_clock::time_point accepted, bool whole, std::deque<TGraced>* graced) {
    if (!whole && limits_.MaxConnections > 0 && clients_.size() >= static_cast<std::size_t>(limits_.MaxConnections)) {
        if (graced) {
            graced->push_back({std::move(fd), accepted, false});
            return;
        }
        Count(&TListenerFigures::Shed);
        guard.unlock();
        CloseAtOnce(fd);
        guard.lock();
        return;
    }
    const TClients::iterator client = clients_.insert(clients_.end(), std::make_unique<TClient>());
    (*client)->fd = std::move(fd);
    (*client)->accepted = accepted;
    if (whole) {
        // Served at once by this thread: its handling would wait for the request
        // lock whatever other thread read it, and the same thread on the same
        // processor keeps its caches warm.
        guard.unlock();
        const TSocketConnection::TEnding ending = Serve(**client, false);
        guard.lock();
        Forget(client, ending);
    } else {
        // An idle thread takes it up, else the warden makes a thread for it.
        handed_.push_back(client);
        if (idleWorkers_ > 0) idleWake_.notify_one();
        if (UnclaimedHanded() > 0) wardenWake_.notify_one();
    }
}

std::ptrdiff_t TTCPServer::UnclaimedHanded() const {
    return static_cast<std::ptrdiff_t>(handed_.size() + retiring_) -
           static_cast<std::ptrdiff_t>(idleWorkers_ + starting_);
}

void TTCPServer::Forget(TClients::iterator client, TSocketConnection::TEnding ending) {
    clients_.erase(client);
    if (ending == TSocketConnection::TEnding::DeadlinePassed) Count(&TListenerFigures::TimedOut);
    if (ending == TSocketConnection::TEnding::PeerGone) Count(&TListenerFigures::FoundGone);
}

vt::FileDescriptor TTCPServer::Accept(std::chrono::steady_clock::time_point until) {
    pollfd watched[2] = {{listener_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    // The first try goes without a poll: in a crowd the next connection is
    // usually waiting already. (Stop is noticed between connections then.)
    bool ready = true;
    while (true) {
        // The watchdog's sign of life: given at every turn, and the wait for a
        // connection is cut short so that an idle listener still gives it.
        if (turnHook_) turnHook_();
        if (!ready) {
            int timeout = -1;
            if (until != std::chrono::steady_clock::time_point::max()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
                timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT32_MAX));
            }
            if (turnHook_ && (timeout < 0 || timeout > turnInterval_.count()))
                timeout = static_cast<int>(turnInterval_.count());
            const int polled = ::poll(watched, 2, timeout);
            if (polled < 0) {
                if (errno != EINTR) Pause(ResourcePauseMs);  // short of memory: rest, then try again
                continue;
            }
            if (polled == 0 || watched[1].revents) return {};
            if (!(watched[0].revents & POLLIN)) continue;
        }
        ready = false;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        vt::FileDescriptor fd(::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC));
        if (!fd.IsOpen()) {
            // The connection stays pending when the process or the system is out of
            // descriptors or memory, and poll reports it again at once: shed it, or
            // rest a moment. Nothing waiting (EAGAIN) or a peer that gave up
            // (ECONNABORTED) needs nothing.
            int error = errno;
            if (error == EMFILE || error == ENFILE) {
                if (ShedPendingConnection()) {
                    std::lock_guard guard(clientsLock_);
                    Count(&TListenerFigures::Shed);
                } else {
                    Pause(ResourcePauseMs);
                }
            } else if (error == ENOBUFS || error == ENOMEM) {
                Pause(ResourcePauseMs);
            }
            continue;
        }
        if (allowed_.Admits(peer.sin_addr)) return fd;
        // Any other peer is closed unanswered.
    }
}

bool TTCPServer::ShedPendingConnection() {
    if (!spare_.IsOpen()) {  // taken by another thread last time: try again later
        spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return false;
    }
    spare_.Reset();
    vt::FileDescriptor shed(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    const bool shedOne = shed.IsOpen();
    CloseAtOnce(shed);
    spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return shedOne;
}

void TTCPServer::Pause(int milliseconds) {
    // Waits on the stop signal, so that Stop is not held up by the pause.
    pollfd wake{wake_.Get(), POLLIN, 0};
    while (::poll(&wake, 1, milliseconds) < 0 && errno == EINTR) {
    }
}

TSocketConnection::TEnding TTCPServer::Serve(TClient& client, bool waitsForRequest) {
    // A request served at once needs no probes: nothing more is read from its peer.
    if (waitsForRequest) EnableKeepAlive(client.fd.Get(), limits_);
    const auto deadline = limits_.RequestTimeoutSeconds > 0
                              ? client.accepted + std::chrono::seconds(limits_.RequestTimeoutSeconds)
                              : TSocketConnection::TDeadline::max();
    TSocketConnection connection(client.fd.Get(), deadline);
    try {
        execute_(connection);
    } catch (...) {
        // A failure ends this connection only; nothing is shown or logged for it
        // (peers closed at the deadline or found gone are counted by the caller).
    }
    std::lock_guard guard(client.lock);
    if (connection.Ending() == TSocketConnection::TEnding::None)
        client.fd.Reset();
    else
        CloseAtOnce(client.fd);
    return connection.Ending();
}

void TTCPServer::Count(uint64_t TListenerFigures::*counter) {
    const bool news = figures_.Shed == reported_.Shed && figures_.TimedOut == reported_.TimedOut &&
                      figures_.FoundGone == reported_.FoundGone;
    ++(figures_.*counter);
    if (news && report_) wardenWake_.notify_one();
}

std::string TTCPServer::CountsLine() const {
    std::string line = "Listener: since the last count " + std::to_string(figures_.TimedOut - reported_.TimedOut) +
                       " peers closed at the request deadline, " +
                       std::to_string(figures_.FoundGone - reported_.FoundGone) + " found gone by keepalive, " +
                       std::to_string(figures_.Shed - reported_.Shed) + " connections shed; " +
                       std::to_string(clients_.size()) + " held now";
    if (limits_.MaxConnections > 0) line += " (at most " + std::to_string(limits_.MaxConnections) + ")";
    return line;
}

void TTCPServer::Watch() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock guard(clientsLock_);
    Clock::time_point surplusSince = Clock::time_point::max();  // since when threads beyond the reserve wait idle
    Clock::time_point lastRetirement{};
    Clock::time_point lastReport = Clock::now() - reportInterval_;  // the first count goes out at once
    bool trimmed = true;  // whether freed memory went back to the system since the last crowd
    while (true) {
        if (!finished_.empty()) {
            std::list<std::unique_ptr<TWorker>> ended;
            ended.swap(finished_);
            guard.unlock();
            for (auto& worker : ended) worker->thread.join();
            ended.clear();
            guard.lock();
            trimmed = false;
            continue;
        }
        const auto now = Clock::now();
        const bool news = figures_.Shed != reported_.Shed || figures_.TimedOut != reported_.TimedOut ||
                          figures_.FoundGone != reported_.FoundGone;
        if (news && report_ && (stopping_ || now >= lastReport + reportInterval_)) {
            const std::string line = CountsLine();
            reported_ = figures_;
            lastReport = now;
            guard.unlock();
            report_(line);
            guard.lock();
            continue;
        }
        if (stopping_) break;
        if (UnclaimedHanded() > 0) {
            // A connection handed over that no thread will take up: a new thread
            // for it, or, when the system has none to give, the newest of them is
            // closed unserved, as any connection that cannot be handled.
            if (!AddWorker(guard) && !handed_.empty() && !stopping_) {
                const TClients::iterator client = handed_.back();
                handed_.pop_back();
                Count(&TListenerFigures::Shed);
                guard.unlock();
                {
                    std::lock_guard clientGuard((*client)->lock);
                    CloseAtOnce((*client)->fd);
                }
                guard.lock();
                clients_.erase(client);
            }
            continue;
        }
        Clock::time_point wakeAt = Clock::time_point::max();
        if (news && report_) wakeAt = lastReport + reportInterval_;
        if (idleWorkers_ > KeptIdleWorkers + retiring_ + handed_.size()) {
            if (surplusSince == Clock::time_point::max()) surplusSince = now;
            const auto due = std::max(surplusSince + idleLife_, lastRetirement + RetirementGap);
            if (now >= due) {
                ++retiring_;
                lastRetirement = now;
                idleWake_.notify_one();
                continue;
            }
            wakeAt = std::min(wakeAt, due);
        } else {
            if (idleWorkers_ <= KeptIdleWorkers) {
                surplusSince = Clock::time_point::max();
                retiring_ = 0;
            }
            if (!trimmed && retiring_ == 0) {
                // The crowd's threads have ended: what the heap kept of their
                // buffers goes back to the system too.
                trimmed = true;
                guard.unlock();
                ::malloc_trim(0);
                guard.lock();
                continue;
            }
        }
        if (wakeAt == Clock::time_point::max())
            wardenWake_.wait(guard);
        else
            wardenWake_.wait_until(guard, wakeAt);
    }
}

}  // namespace portello
