#include "net/TCPServerUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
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
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) throw TRequestError("the peer closed the connection before the end of the request");
        if (n < 0) throw TRequestError(SystemError("Socket error", errno));
        std::string_view got(chunk, static_cast<std::size_t>(n));
        std::size_t zero = got.find('\0');
        request.append(got.substr(0, zero));
        if (request.size() > MaxRequestBytes) throw TRequestError("Max line length exceeded.");
        // Whatever follows the zero byte is discarded with the connection.
        if (zero != std::string_view::npos) return request;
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

bool TTCPServer::Start(int port) {
    Stop();
    std::lock_guard guard(clientsLock_);
    lastError_.clear();
    auto fail = [&](const std::string& what, int error) {
        lastError_ = SystemError(what, error);
        listener_.Reset();
        wake_.Reset();
        return false;
    };
    if (port < 0 || port > 65535) {
        lastError_ = "Cannot listen on port " + std::to_string(port) + ": not a port number";
        return false;
    }
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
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
    if (!AddWorker()) return fail("Cannot start the listening thread", EAGAIN);
    active_ = true;
    return true;
}

void TTCPServer::Stop() {
    std::list<std::unique_ptr<TWorker>> workers;
    {
        std::lock_guard guard(clientsLock_);
        stopping_ = true;  // from here on no thread is made and no connection taken
        workers.swap(workers_);
        // Wakes the listening thread; the signal stays set for any later turn.
        uint64_t one = 1;
        if (wake_.IsOpen()) (void)!::write(wake_.Get(), &one, sizeof one);
        // Wakes every connection thread blocked in a read or write.
        for (auto& client : clients_) {
            std::lock_guard clientGuard(client->lock);
            if (client->fd.IsOpen()) ::shutdown(client->fd.Get(), SHUT_RDWR);
        }
    }
    turnFree_.notify_all();
    for (auto& worker : workers) worker->thread.join();
    std::lock_guard guard(clientsLock_);
    listener_.Reset();
    wake_.Reset();
    spare_.Reset();
    active_ = false;
    stopping_ = false;
    listening_ = false;
    idleWorkers_ = 0;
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

bool TTCPServer::AddWorker() {
    auto& worker = *workers_.insert(workers_.end(), std::make_unique<TWorker>());
    try {
        worker->thread = std::thread([this, &self = *worker] { Work(self); });
        return true;
    } catch (const std::system_error&) {
        workers_.pop_back();
        return false;
    }
}

void TTCPServer::Work(TWorker& self) {
    std::unique_lock guard(clientsLock_);
    while (!stopping_) {
        if (listening_) {
            ++idleWorkers_;
            bool turn = turnFree_.wait_for(guard, idleLife_, [this] { return stopping_ || !listening_; });
            --idleWorkers_;
            if (!turn && idleWorkers_ >= KeptIdleWorkers) break;  // enough others wait
            continue;
        }
        listening_ = true;
        guard.unlock();
        vt::FileDescriptor fd = Accept();
        const bool keepTurn = fd.IsOpen() && RequestArrived(fd.Get());
        guard.lock();
        if (!fd.IsOpen() || stopping_) {
            listening_ = false;
            break;
        }
        // A request that has arrived whole is served at once, the turn kept: its
        // handling would wait for the request lock whatever other thread read the
        // next one, and the same thread on the same processor keeps its caches
        // warm. A connection whose request may still take its time gets a thread
        // of its own while another listens: an idle one, else a new one. When
        // none can be had, the connection is closed unserved, as any connection
        // that cannot be handled, and this thread goes on listening.
        if (!keepTurn) {
            listening_ = false;
            if (idleWorkers_ > 0) {
                turnFree_.notify_one();
            } else if (!AddWorker()) {
                continue;
            }
        }
        auto client = clients_.insert(clients_.end(), std::make_unique<TClient>());
        (*client)->fd = std::move(fd);
        guard.unlock();
        Serve(**client);
        ReapFinished();
        guard.lock();
        clients_.erase(client);
        if (keepTurn) listening_ = false;  // this thread takes it again next
    }
    self.finished = true;
}

vt::FileDescriptor TTCPServer::Accept() {
    pollfd watched[2] = {{listener_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    const int timeout = turnHook_ ? static_cast<int>(turnInterval_.count()) : -1;
    while (true) {
        if (turnHook_) turnHook_();
        if (::poll(watched, 2, timeout) < 0) {
            if (errno != EINTR) Pause(ResourcePauseMs);  // short of memory: rest, then try again
            continue;
        }
        if (watched[1].revents) return {};
        if (!(watched[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        vt::FileDescriptor fd(::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC));
        if (!fd.IsOpen()) {
            // The connection stays pending when the process or the system is out of
            // descriptors or memory, and poll reports it again at once: shed it, or
            // rest a moment. A peer that gave up (ECONNABORTED) needs nothing.
            int error = errno;
            if (error == EMFILE || error == ENFILE) {
                if (!ShedPendingConnection()) Pause(ResourcePauseMs);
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
    shed.Reset();
    spare_.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return shedOne;
}

void TTCPServer::Pause(int milliseconds) {
    // Waits on the stop signal, so that Stop is not held up by the pause.
    pollfd wake{wake_.Get(), POLLIN, 0};
    while (::poll(&wake, 1, milliseconds) < 0 && errno == EINTR) {
    }
}

void TTCPServer::Serve(TClient& client) {
    TSocketConnection connection(client.fd.Get());
    try {
        execute_(connection);
    } catch (...) {
        // A failure ends this connection only; nothing is shown or logged for it.
    }
    std::lock_guard guard(client.lock);
    client.fd.Reset();
}

void TTCPServer::ReapFinished() {
    std::list<std::unique_ptr<TWorker>> done;
    {
        std::lock_guard guard(clientsLock_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if ((*it)->finished) done.splice(done.end(), workers_, it);
            it = next;
        }
    }
    for (auto& worker : done) worker->thread.join();
}

}  // namespace portello
