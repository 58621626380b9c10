#include "IdleCrowd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace portello::load {

namespace {

// Peers per child: below its open-file limit, and within the ephemeral ports
// of one source address (usually 28,232).
long PeersPerChild() {
    rlimit limit{};
    long files = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        files = limit.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(limit.rlim_cur);
    return std::max(1L, std::min(20000L, files - 64));
}

bool ReadWhole(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteWhole(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Whether a peer's connection is open: made, and neither closed nor reset by
// the server (nothing to read, no error, no hang-up).
bool StillOpen(const pollfd& polled) {
    if (polled.revents & (POLLIN | POLLERR | POLLHUP | POLLRDHUP)) return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(polled.fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_ESTABLISHED;
}

// A child's life: waits for 'a', makes its peers' connections (non-blocking, so
// that a full queue at the server holds up nothing), answers the count, waits
// for 'l', answers how many are still open and ends, which closes them all at
// once. Never returns.
[[noreturn]] void HoldPeers(const sockaddr_in& server, const sockaddr_in* source, long peers, bool halfRequest,
                            int commands, int answers) {
    static const char half[] = "<DoorRequest type=\"IssueCard\"><RequestID>";
    std::vector<pollfd> held;
    held.reserve(static_cast<std::size_t>(peers));
    TIdleCrowd::TCount count;
    char command = 0;
    if (!ReadWhole(commands, &command, 1) || command != 'a') ::_exit(0);
    for (long i = 0; i < peers; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ++count.Failed;
            continue;
        }
        if (source) {
            int yes = 1;
            ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
            ::bind(fd, reinterpret_cast<const sockaddr*>(source), sizeof *source);
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            ++count.Failed;
            continue;
        }
        held.push_back({fd, POLLIN | POLLRDHUP, 0});
    }
    if (halfRequest) {
        // Each sends half a request once its connection is made (for up to 10 s).
        std::vector<pollfd> pending = held;
        for (auto& p : pending) p.events = POLLOUT;
        for (int waits = 0; !pending.empty() && waits < 100; ++waits) {
            if (::poll(pending.data(), pending.size(), 100) < 0 && errno != EINTR) break;
            std::erase_if(pending, [](const pollfd& p) {
                if (p.revents & POLLOUT) (void)!::send(p.fd, half, sizeof half - 1, MSG_NOSIGNAL);
                return p.revents != 0;
            });
        }
    }
    count.Connected = static_cast<long>(held.size());
    if (!WriteWhole(answers, &count, sizeof count)) ::_exit(1);
    if (!ReadWhole(commands, &command, 1) || command != 'l') ::_exit(0);
    ::poll(held.data(), held.size(), 0);
    count.Open = std::count_if(held.begin(), held.end(), StillOpen);
    (void)!WriteWhole(answers, &count, sizeof count);
    ::_exit(0);  // every connection closes with the process, at once
}

}  // namespace

TIdleCrowd::TIdleCrowd(const std::string& host, int port, long peers, bool halfRequest) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        throw std::runtime_error("the crowd cannot find " + host);
    server.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    const bool loopback = (ntohl(server.sin_addr.s_addr) >> 24) == 127;

    const long share = PeersPerChild();
    std::fflush(nullptr);
    for (long first = 0, n = 0; first < peers; first += share, ++n) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("the crowd cannot make a pipe");
        vt::FileDescriptor childReads(toChild[0]), parentWrites(toChild[1]);
        if (::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("the crowd cannot make a pipe");
        vt::FileDescriptor parentReads(fromChild[0]), childWrites(fromChild[1]);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(0x7F000002u + static_cast<uint32_t>(n));  // 127.0.0.2, .3, ...
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("the crowd cannot start a process");
        if (pid == 0) {
            // Only this child's own pipe ends stay open in it.
            for (auto& child : children_) {
                child.Command.Reset();
                child.Answer.Reset();
            }
            parentWrites.Reset();
            parentReads.Reset();
            HoldPeers(server, loopback ? &source : nullptr, std::min(share, peers - first), halfRequest,
                      childReads.Get(), childWrites.Get());
        }
        children_.push_back({pid, std::move(parentWrites), std::move(parentReads)});
    }
}

TIdleCrowd::~TIdleCrowd() {
    if (!left_) Leave();
    for (auto& child : children_) {
        child.Command.Reset();  // a child still waiting for a command ends
        int status = 0;
        while (::waitpid(child.Pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

TIdleCrowd::TCount TIdleCrowd::Arrive() { return Ask('a'); }

TIdleCrowd::TCount TIdleCrowd::Leave() {
    left_ = true;
    return Ask('l');
}

TIdleCrowd::TCount TIdleCrowd::Ask(char command) {
    // All children first, so that they act at the same moment.
    for (auto& child : children_) (void)!WriteWhole(child.Command.Get(), &command, 1);
    TCount sum;
    for (auto& child : children_) {
        TCount count;
        if (!ReadWhole(child.Answer.Get(), &count, sizeof count)) continue;
        sum.Connected += count.Connected;
        sum.Failed += count.Failed;
        sum.Open += count.Open;
    }
    return sum;
}

}  // namespace portello::load
