#include "hardware/sysfs/sysfs_attribute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/file_descriptor.h"

namespace vt::dev {

std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& file, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused below).
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.IsOpen()) return std::nullopt;
    struct stat info{};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string text(maxBytes, '\0');
    std::size_t have = 0;
    while (have < maxBytes) {
        ssize_t n = ::read(fd.Get(), text.data() + have, maxBytes - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    text.resize(have);
    return text;
}

}  // namespace vt::dev
