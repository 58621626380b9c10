#include "hardware/serial/termios_link.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

namespace vt::dev {
namespace {

std::optional<speed_t> speedOf(int baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return std::nullopt;
    }
}

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

bool configure(int fd, speed_t speed, std::string* error) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail(error, "not a serial port");
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;  // reads never block: waiting is done with poll
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return fail(error, "cannot set the speed");
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(error, "cannot configure the port");
    ::tcflush(fd, TCIOFLUSH);  // nothing left over from an earlier conversation
    return true;
}

}  // namespace

std::unique_ptr<TermiosLink> TermiosLink::Open(const std::string& node, int baud, std::string* error) {
    auto speed = speedOf(baud);
    if (!speed) {
        if (error) *error = "unsupported baud rate " + std::to_string(baud);
        return nullptr;
    }
    // Handed to the link only once the port is configured; closed on the way out otherwise.
    FileDescriptor fd(::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) {
        fail(error, "cannot open " + node);
        return nullptr;
    }
    if (!configure(fd.Get(), *speed, error)) return nullptr;
    return std::unique_ptr<TermiosLink>(new TermiosLink(std::move(fd)));
}

bool TermiosLink::send(uint8_t byte) {
    for (;;) {
        ssize_t n = ::write(fd_.Get(), &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Output buffer full: wait until the port drains a little.
            pollfd p{fd_.Get(), POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0 && (p.revents & POLLOUT)) continue;
        }
        return false;
    }
}

bool TermiosLink::waitForByte(std::chrono::milliseconds timeout) {
    pollfd p{fd_.Get(), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (r > 0) return (p.revents & POLLIN) != 0;
        if (r == 0 || errno != EINTR) return false;
    }
}

std::optional<uint8_t> TermiosLink::receive() {
    uint8_t byte = 0;
    for (;;) {
        ssize_t n = ::read(fd_.Get(), &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

}  // namespace vt::dev
