#include "mifare/encoder_claim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace vt::dev {
namespace {

constexpr const char* kClaimFile = "mifare.session";

std::mutex memoryClaimGuard;
bool memoryClaimed = false;  // the in-memory folder's encoder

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
    if (folder.inMemory()) {
        std::lock_guard lock(memoryClaimGuard);
        if (memoryClaimed) return nullptr;
        memoryClaimed = true;
        return std::unique_ptr<MifareEncoderClaim>(new MifareEncoderClaim(-1));
    }
    const std::filesystem::path file = claimFile(folder);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw DeviceFolderError("cannot open " + file.string() + ": " + std::strerror(errno));
    struct flock lock = wholeFile(F_WRLCK);
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) return nullptr;
        throw DeviceFolderError("cannot lock " + file.string() + ": " + std::strerror(err));
    }
    // The holder's number, for people (vtsim mifare status); the lock alone decides.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // Without the number the claim still holds.
    }
    return std::unique_ptr<MifareEncoderClaim>(new MifareEncoderClaim(fd));
}

MifareEncoderClaim::~MifareEncoderClaim() {
    if (fd_ >= 0) {
        ::close(fd_);  // and with it the lock
        return;
    }
    std::lock_guard lock(memoryClaimGuard);
    memoryClaimed = false;
}

std::optional<long> MifareEncoderHolder(const DeviceFolder& folder) {
    if (folder.inMemory()) {
        std::lock_guard lock(memoryClaimGuard);
        return memoryClaimed ? std::optional<long>(::getpid()) : std::nullopt;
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
