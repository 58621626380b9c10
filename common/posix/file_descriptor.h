// An owned POSIX file descriptor (file, serial port, socket, pipe, eventfd),
// closed when its owner goes away, so that every descriptor the library and the
// programs open is closed on every path. The one owning descriptor type of the
// project: code that opens a descriptor keeps it in one of these from the call
// that opened it on.
#pragma once

#include <unistd.h>

#include <utility>

namespace vt {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes ownership of fd; a negative fd (a failed open) makes an empty owner.
    explicit FileDescriptor(int fd) : fd_(fd < 0 ? -1 : fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Reset(); }

    // The descriptor, still owned here; -1 when empty.
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

    // Closes the descriptor held (if any) and takes fd instead (-1: none).
    // Answers false when close reported an error, with errno telling which; the
    // descriptor is released either way (close is not retried: on Linux the
    // number may already be reused after a failed close).
    bool Reset(int fd = -1) {
        const int old = std::exchange(fd_, fd < 0 ? -1 : fd);
        return old < 0 || ::close(old) == 0;
    }

    // Hands the descriptor to the caller without closing it; the owner is empty
    // afterwards.
    [[nodiscard]] int Release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

}  // namespace vt
