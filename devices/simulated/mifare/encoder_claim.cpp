#include "simulated/mifare/encoder_claim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "posix/file_descriptor.h"

namespace vt::dev {
namespace {

constexpr const char* kClaimFile = "mifare.session";

// The claims this process holds, per folder: the locked claim file (none for
// the in-memory folder; closing it drops the lock) and how many readers share it.
struct HeldClaim {
    FileDescriptor fd;
    int readers = 0;
};
std::mutex claimsGuard;
std::map<std::string, HeldClaim>& claims() {
    static auto* held = new std::map<std::string, HeldClaim>;  // outlives readers ended at exit
    return *held;
}

std::filesystem::path claimFile(const DeviceFolder& folder) { return folder.path() / kClaimFile; }

// The whole file for one open file description (F_OFD_*: not dropped when this
// process closes some other descriptor of the file, unlike POSIX record locks).
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

std::unique_ptr<MifareEncoderClaim> MifareEncoderClaim::Take(const DeviceFolder& folder) {
    const std::string key = folder.path().lexically_normal().string();
    std::lock_guard guard(claimsGuard);
    auto held = claims().find(key);
    if (held != claims().end()) {
        ++held->second.readers;
        return std::unique_ptr<MifareEncoderClaim>(new MifareEncoderClaim(key));
    }
    FileDescriptor fd;
    if (!folder.inMemory()) {
        const std::filesystem::path file = claimFile(folder);
        fd.Reset(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (!fd.IsOpen()) throw DeviceFolderError("cannot open " + file.string() + ": " + std::strerror(errno));
        struct flock lock = wholeFile(F_WRLCK);
        while (::fcntl(fd.Get(), F_OFD_SETLK, &lock) != 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EACCES)
                throw DeviceFolderError("cannot lock " + file.string() + ": " + std::strerror(errno));
            // Held: by another program, or by another copy of this code in this
            // process (a program that links the device library and also loads
            // libvantrel), whose claim is this process's too.
            char text[32] = {};
            ssize_t n = ::pread(fd.Get(), text, sizeof text - 1, 0);
            fd.Reset();
            if (n <= 0 || std::strtol(text, nullptr, 10) != ::getpid()) return nullptr;
            break;
        }
        // The holder's number: for people (vtsim mifare status), and for the
        // other copies of this code in the holder's process. Without it the
        // claim still holds.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (fd.IsOpen() && ::ftruncate(fd.Get(), 0) == 0)
            (void)!::pwrite(fd.Get(), pid.data(), pid.size(), 0);
    }
    claims()[key] = HeldClaim{std::move(fd), 1};
    return std::unique_ptr<MifareEncoderClaim>(new MifareEncoderClaim(key));
}

MifareEncoderClaim::~MifareEncoderClaim() {
    std::lock_guard guard(claimsGuard);
    auto held = claims().find(key_);
    if (held == claims().end() || --held->second.readers > 0) return;
    claims().erase(held);  // closes the claim file, and with it the lock
}

std::optional<long> MifareEncoderHolder(const DeviceFolder& folder) {
    if (folder.inMemory()) {
        std::lock_guard guard(claimsGuard);
        return claims().count(folder.path().lexically_normal().string()) ? std::optional<long>(::getpid()) : std::nullopt;
    }
    const std::filesystem::path file = claimFile(folder);
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) return std::nullopt;  // never claimed
    struct flock lock = wholeFile(F_WRLCK);
    bool held = ::fcntl(fd.Get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    if (!held) return std::nullopt;
    char text[32] = {};
    ssize_t n = ::pread(fd.Get(), text, sizeof text - 1, 0);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace vt::dev
