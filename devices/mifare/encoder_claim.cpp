#include "mifare/encoder_claim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace vt::dev {
namespace {

constexpr const char* kClaimFile = "mifare.session";

// The claims this process holds, per folder: the locked claim file (-1 for the
// in-memory folder) and how many readers share it.
struct HeldClaim {
    int fd = -1;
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
    int fd = -1;
    if (!folder.inMemory()) {
        const std::filesystem::path file = claimFile(folder);
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) throw DeviceFolderError("cannot open " + file.string() + ": " + std::strerror(errno));
        struct flock lock = wholeFile(F_WRLCK);
        while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            if (errno == EINTR) continue;
            int err = errno;
            if (err != EAGAIN && err != EACCES) {
                ::close(fd);
                throw DeviceFolderError("cannot lock " + file.string() + ": " + std::strerror(err));
            }
            // Held: by another program, or by another copy of this code in this
            // process (a program that links the device library and also loads
            // libvantrel), whose claim is this process's too.
            char text[32] = {};
            ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            ::close(fd);
            if (n <= 0 || std::strtol(text, nullptr, 10) != ::getpid()) return nullptr;
            fd = -1;
            break;
        }
        // The holder's number: for people (vtsim mifare status), and for the
        // other copies of this code in the holder's process.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (fd >= 0 && (::ftruncate(fd, 0) != 0 ||
                        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))) {
            // Without the number the claim still holds.
        }
    }
    claims()[key] = HeldClaim{fd, 1};
    return std::unique_ptr<MifareEncoderClaim>(new MifareEncoderClaim(key));
}

MifareEncoderClaim::~MifareEncoderClaim() {
    std::lock_guard guard(claimsGuard);
    auto held = claims().find(key_);
    if (held == claims().end() || --held->second.readers > 0) return;
    if (held->second.fd >= 0) ::close(held->second.fd);  // and with it the lock
    claims().erase(held);
}

std::optional<long> MifareEncoderHolder(const DeviceFolder& folder) {
    if (folder.inMemory()) {
        std::lock_guard guard(claimsGuard);
        return claims().count(folder.path().lexically_normal().string()) ? std::optional<long>(::getpid()) : std::nullopt;
    }
    const std::filesystem::path file = claimFile(folder);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;  // never claimed
    struct flock lock = wholeFile(F_WRLCK);
    bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    std::optional<long> holder;
    if (held) {
        char text[32] = {};
        ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        holder = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    }
    ::close(fd);
    return holder;
}

}  // namespace vt::dev
