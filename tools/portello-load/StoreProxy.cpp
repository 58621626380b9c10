// The proxy that can fall silent (StoreProxy.h): one thread, poll over the
// listener and every connection.
#include "StoreProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace portello::load {

namespace {

vt::FileDescriptor ConnectTo(const std::string& host, int port) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
    vt::FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    bool ok = fd.IsOpen() && ::connect(fd.Get(), found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    return ok ? std::move(fd) : vt::FileDescriptor();
}

// Passes what can be read from one side to the other; false when either side
// has closed or failed.
bool Pass(int from, int to) {
    char buffer[16384];
    ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
        ssize_t m = ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0) return false;
        sent += m;
    }
    return true;
}

}  // namespace

TStoreProxy::TStoreProxy(std::string host, int port) : host_(std::move(host)), serverPort_(port) {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!listener_.IsOpen() || ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_.Get(), 64) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error(std::string("the store proxy cannot listen: ") + std::strerror(errno));
    port_ = ntohs(address.sin_port);
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.IsOpen()) throw std::runtime_error("the store proxy has no eventfd");
    thread_ = std::thread([this] { Run(); });
}

TStoreProxy::~TStoreProxy() {
    stop_ = true;
    Wake();
    thread_.join();
}

void TStoreProxy::Wake() {
    uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
}

void TStoreProxy::SetSilent(bool silent) {
    {
        std::lock_guard guard(lock_);
        silent_ = silent;
    }
    Wake();
}

std::size_t TStoreProxy::HeldConnections() const {
    std::lock_guard guard(lock_);
    std::size_t held = 0;
    for (const TPair& pair : pairs_)
        if (!pair.server.IsOpen()) ++held;
    return held;
}

void TStoreProxy::Run() {
    while (!stop_) {
        std::vector<pollfd> polled{{listener_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        {
            std::lock_guard guard(lock_);
            if (!silent_)
                // Speaking: the connections held while silent are forgotten.
                std::erase_if(pairs_, [](const TPair& pair) { return !pair.server.IsOpen(); });
            // Silent: only a client's close is watched for; nothing is read.
            const short events = silent_ ? POLLRDHUP : POLLIN | POLLRDHUP;
            for (const TPair& pair : pairs_) {
                polled.push_back({pair.client.Get(), events, 0});
                if (pair.server.IsOpen()) polled.push_back({pair.server.Get(), events, 0});
            }
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (polled[1].revents) {
            uint64_t count;
            (void)!::read(wake_.Get(), &count, sizeof count);
        }
        std::lock_guard guard(lock_);
        std::vector<int> closed;
        for (std::size_t i = 2; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            auto pair = std::find_if(pairs_.begin(), pairs_.end(), [&](const TPair& p) {
                return p.client.Get() == polled[i].fd || p.server.Get() == polled[i].fd;
            });
            if (pair == pairs_.end()) continue;
            bool open = !(polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR));
            if (open && (polled[i].revents & POLLIN) && !silent_) {
                int other = pair->client.Get() == polled[i].fd ? pair->server.Get() : pair->client.Get();
                open = Pass(polled[i].fd, other);
            }
            if (!open) pairs_.erase(pair);
        }
        if (polled[0].revents & POLLIN) {
            vt::FileDescriptor client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.IsOpen()) {
                TPair pair{std::move(client), {}};
                if (!silent_) pair.server = ConnectTo(host_, serverPort_);
                if (silent_ || pair.server.IsOpen()) pairs_.push_back(std::move(pair));
            }
        }
    }
}

}  // namespace portello::load
