// The outbox file (StoreOutbox.h).
#include "store/StoreOutbox.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace portello {

namespace {

// The room CanTake makes sure of: some ten entries of a usual request (a guest
// name, a room, four date-times). A request of the largest size may need more;
// such a row is held in memory if the outbox then cannot take it.
constexpr std::size_t kReserve = 4u << 10;

std::runtime_error SystemError(const std::string& what, const std::filesystem::path& file) {
    return std::runtime_error("outbox " + file.string() + ": " + what + ": " + std::strerror(errno));
}

// Opens file without following a link and without waiting (a FIFO would block an
// open for reading until a writer comes); anything but a regular file is refused.
// With absent given, a file that does not exist answers an empty descriptor and
// sets it instead of throwing.
vt::FileDescriptor OpenRegular(const std::filesystem::path& file, int flags, mode_t mode = 0, bool* absent = nullptr) {
    vt::FileDescriptor fd(::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd.IsOpen()) {
        if (absent && errno == ENOENT) {
            *absent = true;
            return fd;
        }
        if (errno == ELOOP) throw std::runtime_error("outbox " + file.string() + " is a symbolic link");
        throw SystemError("cannot open", file);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) throw SystemError("cannot examine", file);
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("outbox " + file.string() + " is not a regular file");
    return fd;
}

// Writes all bytes; answers false on a short or failed write.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SyncFolder(const std::filesystem::path& file) {
    vt::FileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen()) ::fsync(folder.Get());
}

// Creates file with the bytes, durably; answers false when the file exists.
bool CreateWith(const std::filesystem::path& file, const std::string& bytes) {
    // The outbox holds guest names: for the owner and group only, like the log.
    vt::FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640));
    if (!out.IsOpen()) {
        if (errno == EEXIST) return false;
        throw SystemError("cannot create", file);
    }
    if (!WriteAll(out.Get(), bytes) || ::fdatasync(out.Get()) != 0 || !out.Reset()) {
        std::runtime_error error = SystemError("cannot write", file);
        ::unlink(file.c_str());
        throw error;
    }
    return true;
}

std::string Stamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

std::string TStoreOutbox::NewKey() {
    static std::random_device device;
    static const char* kHex = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 4; ++i) {
        uint32_t word = device();
        for (int j = 0; j < 8; ++j) key += kHex[(word >> (4 * j)) & 15];
    }
    return key;
}

bool TStoreOutbox::ReadAll(std::string& bytes) const {
    bytes.clear();
    bool absent = false;
    vt::FileDescriptor in = OpenRegular(File, O_RDONLY, 0, &absent);
    if (absent) return false;
    struct stat info {};
    if (::fstat(in.Get(), &info) != 0) throw SystemError("cannot examine", File);
    if (static_cast<std::size_t>(info.st_size) > MostBytes)
        throw std::runtime_error("outbox " + File.string() + " is larger than " + std::to_string(MostBytes) +
                                 " bytes");
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw SystemError("cannot read", File);
        if (n == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
        if (bytes.size() > MostBytes)
            throw std::runtime_error("outbox " + File.string() + " grew past " + std::to_string(MostBytes) +
                                     " bytes while read");
    }
    return true;
}

std::filesystem::path TStoreOutbox::SetAside(const std::string& bytes) const {
    const std::string stamp = Stamp();
    for (int n = 1;; ++n) {
        std::filesystem::path aside = File;
        aside += "." + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".unreadable";
        if (CreateWith(aside, bytes)) {
            SyncFolder(aside);
            return aside;
        }
    }
}

void TStoreOutbox::Replace(const std::string& bytes) {
    std::filesystem::path fresh = File;
    fresh += ".new";
    ::unlink(fresh.c_str());  // left by a crash; a link there is removed, not followed
    if (!CreateWith(fresh, bytes)) throw std::runtime_error("outbox " + fresh.string() + " is in the way");
    if (::rename(fresh.c_str(), File.c_str()) != 0) {
        std::runtime_error error = SystemError("cannot replace", File);
        ::unlink(fresh.c_str());
        throw error;
    }
    SyncFolder(File);
    file_.Reset();
}

bool TStoreOutbox::ReadForLoad(std::string& bytes) const {
    try {
        return ReadAll(bytes);
    } catch (const std::runtime_error& error) {
        std::string what = error.what(), prefix = "outbox " + File.string();
        if (what.starts_with(prefix + ": ")) what = what.substr(prefix.size() + 2);
        if (what.starts_with(prefix + " ")) what = what.substr(prefix.size() + 1);
        throw TOutboxUnreadable(File, what);
    }
}

TOutboxScan TStoreOutbox::Peek(const std::filesystem::path& file, std::size_t mostBytes) {
    std::string bytes;
    TStoreOutbox(file, mostBytes).ReadForLoad(bytes);
    return ScanOutbox(bytes);
}

TOutboxLoad TStoreOutbox::Load() {
    entries_.clear();
    frames_.clear();
    file_.Reset();
    std::string bytes;
    if (!ReadForLoad(bytes)) return {};
    TOutboxScan scan = ScanOutbox(bytes);
    TOutboxLoad load;
    load.Kept = scan.Entries.size();
    if (!scan.Unreadable.empty()) {
        load.UnreadableParts = scan.Unreadable.size();
        load.UnreadableBytes = scan.UnreadableBytes();
        load.FirstProblem = scan.Unreadable.front().Why;
        std::string unreadable, whole;
        for (const auto& part : scan.Unreadable) unreadable += bytes.substr(part.Offset, part.Length);
        for (const std::string& frame : scan.Frames) whole += frame;
        try {
            load.SetAside = SetAside(unreadable);
            Replace(whole);
        } catch (const std::runtime_error& error) {
            throw TOutboxUnreadable(File, std::string("holds damage that cannot be set aside: ") + error.what());
        }
    }
    entries_ = std::move(scan.Entries);
    frames_ = std::move(scan.Frames);
    return load;
}

void TStoreOutbox::OpenForAppend() {
    if (file_.IsOpen()) {
        // Still the file the path names? One removed or replaced meanwhile would
        // take the entries with it.
        struct stat open {}, named {};
        if (::fstat(file_.Get(), &open) == 0 && ::lstat(File.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
            open.st_ino == named.st_ino)
            return;
        file_.Reset();
    }
    struct stat before {};
    bool existed = ::lstat(File.c_str(), &before) == 0;
    file_ = OpenRegular(File, O_RDWR | O_APPEND | O_CREAT, 0640);
    if (!existed) SyncFolder(File);
}

void TStoreOutbox::Append(const TOutboxEntry& entry) {
    OpenForAppend();
    std::string frame = OutboxFrame(entry);
    struct stat info {};
    if (::fstat(file_.Get(), &info) != 0) throw SystemError("cannot examine", File);
    if (static_cast<std::size_t>(info.st_size) + frame.size() > MostBytes)
        throw std::runtime_error("outbox " + File.string() + " is full (" + std::to_string(MostBytes) + " bytes)");
    if (!WriteAll(file_.Get(), frame) || ::fdatasync(file_.Get()) != 0) {
        std::runtime_error error = SystemError("cannot write", File);
        // A part of the frame may have reached the file; cut it off so the next
        // append follows whole frames.
        if (::ftruncate(file_.Get(), info.st_size) != 0) file_.Reset();
        throw error;
    }
    entries_.push_back(entry);
    frames_.push_back(std::move(frame));
}

bool TStoreOutbox::CanTake(std::string& why) {
    try {
        OpenForAppend();
    } catch (const std::exception& error) {
        why = error.what();
        return false;
    }
    struct stat info {};
    if (::fstat(file_.Get(), &info) != 0) {
        why = SystemError("cannot examine", File).what();
        return false;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size + kReserve > MostBytes) {
        why = "outbox " + File.string() + " is full (" + std::to_string(MostBytes) + " bytes)";
        return false;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size + kReserve > limit.rlim_cur) {
        why = "outbox " + File.string() + ": the file size limit of the process is reached";
        return false;
    }
    // Blocks for the next entries, beyond the end without moving it: a full file
    // system says so now, before a card is written, not at the append.
    if (::fallocate(file_.Get(), FALLOC_FL_KEEP_SIZE, info.st_size, kReserve) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) {
            why = SystemError("cannot reserve room", File).what();
            return false;
        }
        struct statvfs space {};
        if (::fstatvfs(file_.Get(), &space) == 0 && space.f_bavail * space.f_frsize < kReserve) {
            why = "outbox " + File.string() + ": no room left on its file system";
            return false;
        }
    }
    return true;
}

void TStoreOutbox::DropFront(std::size_t n) {
    n = std::min(n, entries_.size());
    if (n == 0) return;
    std::string dropped;
    for (std::size_t i = 0; i < n; ++i) dropped += frames_[i];
    std::string bytes;
    ReadAll(bytes);
    if (!bytes.starts_with(dropped))
        throw std::runtime_error("outbox " + File.string() +
                                 " no longer begins with the entries written; it is left as it is");
    if (bytes.size() == dropped.size()) {
        // All of it: emptied in place, the file kept (its owner and mode with it).
        OpenForAppend();
        if (::ftruncate(file_.Get(), 0) != 0 || ::fdatasync(file_.Get()) != 0) throw SystemError("cannot empty", File);
    } else {
        Replace(bytes.substr(dropped.size()));
    }
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(n));
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<long>(n));
}

}  // namespace portello
