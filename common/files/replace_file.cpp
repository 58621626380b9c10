#include "files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "posix/file_descriptor.h"

namespace vt::files {

namespace {

// Closes the temporary file and removes it unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path, mode_t mode)
        : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)) {}
    ~TemporaryFile() {
        fd_.Reset();
        if (!renamed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_.Get(); }
    const std::filesystem::path& path() const { return path_; }
    // Closes the file; answers 0 or the errno of close.
    int close() { return fd_.Reset() ? 0 : errno; }
    void markRenamed() { renamed_ = true; }

private:
    std::filesystem::path path_;
    FileDescriptor fd_;
    bool renamed_ = false;
};

// A name beside the target that no other writer (thread or process) uses.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path name = target;
    name += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return name;
}

int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// The file a symbolic link points to (the link itself stays); the path as given otherwise.
std::filesystem::path FollowLink(const std::filesystem::path& target) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) return target;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
    return error ? target : resolved;
}

}  // namespace

int ReplaceFileContents(const std::filesystem::path& requested, std::string_view text, mode_t newFileMode) {
    const std::filesystem::path target = FollowLink(requested);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;

    TemporaryFile temporary(TemporaryName(target), exists ? (existing.st_mode & 07777) : newFileMode);
    if (temporary.fd() < 0) return errno;
    if (exists) {
        // The owner first (changing it clears set-id bits), then the mode, which
        // umask narrowed at creation. Only root may give a file away; an ordinary
        // user keeps at least the group when they belong to it.
        if (::fchown(temporary.fd(), existing.st_uid, existing.st_gid) != 0)
            (void)!::fchown(temporary.fd(), static_cast<uid_t>(-1), existing.st_gid);
        if (::fchmod(temporary.fd(), existing.st_mode & 07777) != 0) return errno;
    }
    if (int error = WriteAll(temporary.fd(), text)) return error;
    if (::fsync(temporary.fd()) != 0) return errno;
    if (int error = temporary.close()) return error;
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) return errno;
    temporary.markRenamed();
    return 0;
}

}  // namespace vt::files
