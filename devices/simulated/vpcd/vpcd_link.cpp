#include "simulated/vpcd/vpcd_link.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vt::dev::vpcd {
namespace {

// Empty (errno set) when nothing listens at path.
FileDescriptor connectUnix(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return {};
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) return {};
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        fd.Reset();
        errno = e;
    }
    return fd;
}

// Empty (errno set) when no address of the host accepts the connection.
FileDescriptor connectTcp(const std::string& address) {
    std::string host = "127.0.0.1", port = address;
    if (auto colon = address.rfind(':'); colon != std::string::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        errno = EINVAL;
        return {};
    }
    FileDescriptor fd;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd.Reset(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd.IsOpen()) continue;
        if (::connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0) break;
        int e = errno;
        fd.Reset();
        errno = e;
    }
    ::freeaddrinfo(found);
    if (fd.IsOpen()) {
        int one = 1;  // one small message at a time, each awaited by the other side
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

}  // namespace

bool Link::connect(const std::string& address) {
    close();
    fd_ = address.find('/') != std::string::npos ? connectUnix(address) : connectTcp(address);
    return fd_.IsOpen();
}

void Link::close() { fd_.Reset(); }

bool Link::readExactly(uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd_.Get(), data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Link::Status Link::receive(std::vector<uint8_t>& message, std::chrono::milliseconds timeout) {
    if (!fd_.IsOpen()) return Status::Closed;
    pollfd p{fd_.Get(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR)) return Status::Timeout;
    uint8_t head[2];
    if (ready < 0 || !readExactly(head, 2)) {
        close();
        return Status::Closed;
    }
    message.resize(static_cast<std::size_t>(head[0] << 8 | head[1]));
    if (!readExactly(message.data(), message.size())) {
        close();
        return Status::Closed;
    }
    return Status::Message;
}

bool Link::send(const std::vector<uint8_t>& message) {
    if (!fd_.IsOpen() || message.size() > 0xFFFF) return false;
    std::vector<uint8_t> frame = {static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    for (std::size_t done = 0; done < frame.size();) {
        ssize_t n = ::send(fd_.Get(), frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vt::dev::vpcd
