#include "TCPServerUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

// How long the accept loop rests when the system refuses a new connection for want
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
    active_ = true;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void TTCPServer::Stop() {
    if (acceptThread_.joinable()) {
        uint64_t one = 1;
        (void)!::write(wake_.Get(), &one, sizeof one);
        acceptThread_.join();
    }
    std::list<std::unique_ptr<TClient>> clients;
    {
        std::lock_guard guard(clientsLock_);
        clients.swap(clients_);
        listener_.Reset();
        wake_.Reset();
        spare_.Reset();
        active_ = false;
    }
    // Wakes every connection thread blocked in a read or write, then waits for it.
    for (auto& client : clients) {
        std::lock_guard guard(client->lock);
        if (client->fd.IsOpen()) ::shutdown(client->fd.Get(), SHUT_RDWR);
    }
    for (auto& client : clients) client->thread.join();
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

void TTCPServer::AcceptLoop() {
    pollfd watched[2] = {{listener_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    while (true) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents) break;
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
        if (!allowed_.Admits(peer.sin_addr)) continue;  // closed unanswered
        ReapFinished();
        auto client = std::make_unique<TClient>();
        client->fd = std::move(fd);
        TClient& ref = *client;
        std::lock_guard guard(clientsLock_);
        clients_.push_back(std::move(client));
        try {
            ref.thread = std::thread([this, &ref] { Serve(ref); });
        } catch (const std::system_error&) {
            // No thread to be had (the system's limit on threads): the connection is
            // closed unserved, as any connection that cannot be handled.
            clients_.pop_back();
        }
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
    {
        std::lock_guard guard(client.lock);
        client.fd.Reset();
    }
    client.finished = true;
}

void TTCPServer::ReapFinished() {
    std::list<std::unique_ptr<TClient>> done;
    {
        std::lock_guard guard(clientsLock_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            auto next = std::next(it);
            if ((*it)->finished) done.splice(done.end(), clients_, it);
            it = next;
        }
    }
    for (auto& client : done) client->thread.join();
}

}  // namespace portello
