#include "simulated/workstation/device_folder.h"

#include "backend/backend_setting.h"
#include "files/replace_file.h"
#include "posix/file_descriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace vt::dev {
namespace {

std::atomic<uint64_t> loadsSoFar{0};
std::atomic<uint64_t> storesSoFar{0};

// The ":memory:" folder of this process. Each document carries the count of
// folder writes at its last change (0: never written), which is its version.
struct MemoryDocument {
    std::optional<nlohmann::json> doc;
    uint64_t generation = 0;
};
struct MemoryFolder {
    std::mutex guard;  // the folder lock of the in-memory folder
    std::map<std::string, MemoryDocument, std::less<>> documents;
    uint64_t writes = 0;
};

MemoryFolder& memoryFolder() {
    // Never destroyed: a simulated device that ends its session while the process
    // exits may still write into it.
    static MemoryFolder* folder = new MemoryFolder;
    return *folder;
}

// The version of an in-memory document (the caller holds the folder's mutex).
uint64_t memoryGeneration(std::string_view name) {
    const MemoryFolder& memory = memoryFolder();
    auto it = memory.documents.find(name);
    return it == memory.documents.end() ? 0 : it->second.generation;
}

// Holds the folder lock for one access; released on every path. For the
// in-memory folder it is the folder's mutex.
class FolderLock {
public:
    FolderLock(const DeviceFolder& folder, bool exclusive) {
        if (folder.inMemory()) {
            memory_ = std::unique_lock(memoryFolder().guard);
            return;
        }
        std::filesystem::path lockFile = folder.path() / ".lock";
        fd_.Reset(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (!fd_.IsOpen()) throw DeviceFolderError("cannot open " + lockFile.string() + ": " + std::strerror(errno));
        while (::flock(fd_.Get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno == EINTR) continue;
            throw DeviceFolderError("cannot lock " + lockFile.string() + ": " + std::strerror(errno));
        }
    }

private:
    FileDescriptor fd_;  // closing it releases the lock
    std::unique_lock<std::mutex> memory_;
};

bool validName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

// The whole content of an open file.
std::string readAll(int fd, const std::filesystem::path& file) {
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw DeviceFolderError("cannot read " + file.string() + ": " + std::strerror(errno));
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

nlohmann::json parse(const std::string& text, const std::filesystem::path& file) {
    if (text.empty()) return nlohmann::json::object();
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw DeviceFolderError("device document " + file.string() + " is damaged: " + e.what());
    }
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

DeviceFolderTraffic DeviceFolderTrafficSoFar() { return {loadsSoFar.load(), storesSoFar.load()}; }

// ------------------------------------------------------------ DocumentVersion --

DocumentVersion::~DocumentVersion() { release(); }

DocumentVersion::DocumentVersion(DocumentVersion&& other) noexcept { *this = std::move(other); }

DocumentVersion& DocumentVersion::operator=(DocumentVersion&& other) noexcept {
    if (this == &other) return *this;
    release();
    kind_ = other.kind_;
    fd_ = std::move(other.fd_);
    dev_ = other.dev_;
    ino_ = other.ino_;
    size_ = other.size_;
    mtime_ = other.mtime_;
    generation_ = other.generation_;
    other.kind_ = Kind::Empty;
    return *this;
}

void DocumentVersion::release() {
    fd_.Reset();
    if (kind_ == Kind::File || kind_ == Kind::Absent) kind_ = Kind::Empty;
}

void DocumentVersion::holdFile(FileDescriptor file, const struct stat& st) {
    kind_ = Kind::File;
    fd_ = std::move(file);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    size_ = st.st_size;
    mtime_ = st.st_mtim;
}

// --------------------------------------------------------------- DeviceFolder --

std::filesystem::path DefaultDeviceFolderPath() { return DeviceFolderSetting(); }

DeviceFolder::DeviceFolder(std::filesystem::path dir) : dir_(std::move(dir)), inMemory_(dir_ == kInMemoryDeviceFolder) {
    if (inMemory_) return;
    std::error_code ec;
    // A new device folder is its user's alone (an existing one keeps its mode).
    std::filesystem::create_directories(dir_.parent_path(), ec);
    ::mkdir(dir_.c_str(), 0700);
    if (!std::filesystem::is_directory(dir_))
        throw DeviceFolderError("device folder " + dir_.string() + " cannot be created");
}

std::filesystem::path DeviceFolder::documentPath(std::string_view name) const {
    if (!validName(name)) throw DeviceFolderError("invalid device document name: " + std::string(name));
    return dir_ / (std::string(name) + ".json");
}

nlohmann::json DeviceFolder::load(std::string_view name) const {
    DocumentVersion unused;
    return loadVersion(name, unused);
}

nlohmann::json DeviceFolder::loadVersion(std::string_view name, DocumentVersion& seen) const {
    std::filesystem::path file = documentPath(name);
    ++loadsSoFar;
    if (inMemory_) {
        MemoryFolder& memory = memoryFolder();
        auto it = memory.documents.find(name);
        seen.release();
        seen.kind_ = DocumentVersion::Kind::Memory;
        seen.generation_ = memoryGeneration(name);
        if (it == memory.documents.end() || !it->second.doc) return nlohmann::json::object();
        return *it->second.doc;
    }
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        if (errno != ENOENT) throw DeviceFolderError("cannot open " + file.string() + ": " + std::strerror(errno));
        seen.release();
        seen.kind_ = DocumentVersion::Kind::Absent;
        return nlohmann::json::object();
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw DeviceFolderError("cannot examine " + file.string() + ": " + std::strerror(errno));
    nlohmann::json doc = parse(readAll(fd.Get(), file), file);
    seen.release();
    seen.holdFile(std::move(fd), st);
    return doc;
}

bool DeviceFolder::stillVersion(std::string_view name, const DocumentVersion& seen) const {
    switch (seen.kind_) {
    case DocumentVersion::Kind::Empty:
        return false;
    case DocumentVersion::Kind::Memory: {
        if (!inMemory_) return false;
        std::lock_guard lock(memoryFolder().guard);
        return memoryGeneration(name) == seen.generation_;
    }
    case DocumentVersion::Kind::Absent: {
        struct stat st {};
        return ::stat(documentPath(name).c_str(), &st) != 0 && errno == ENOENT;
    }
    case DocumentVersion::Kind::File: {
        // Writers replace the file; the size and time catch an edit in place.
        struct stat st {};
        return ::stat(documentPath(name).c_str(), &st) == 0 && st.st_dev == seen.dev_ && st.st_ino == seen.ino_ &&
               st.st_size == seen.size_ && sameTime(st.st_mtim, seen.mtime_);
    }
    }
    return false;
}

void DeviceFolder::store(std::string_view name, const nlohmann::json& doc) const {
    std::filesystem::path target = documentPath(name);
    ++storesSoFar;
    if (inMemory_) {
        MemoryFolder& memory = memoryFolder();
        MemoryDocument& d = memory.documents[std::string(name)];
        d.doc = doc;
        d.generation = ++memory.writes;
        return;
    }
    if (int error = files::ReplaceFileContents(target, doc.dump(2) + "\n"))
        throw DeviceFolderError("cannot write " + target.string() + ": " + std::strerror(error));
}

nlohmann::json DeviceFolder::read(std::string_view name) const {
    FolderLock lock(*this, false);
    return load(name);
}

bool DeviceFolder::update(std::string_view name, const std::function<bool(nlohmann::json&)>& change) const {
    FolderLock lock(*this, true);
    nlohmann::json doc = load(name);
    if (!change(doc)) return false;
    store(name, doc);
    return true;
}

void DeviceFolder::write(std::string_view name, const nlohmann::json& doc) const {
    FolderLock lock(*this, true);
    store(name, doc);
}

void DeviceFolder::remove(std::string_view name) const {
    std::filesystem::path file = documentPath(name);
    FolderLock lock(*this, true);
    if (inMemory_) {
        MemoryFolder& memory = memoryFolder();
        auto it = memory.documents.find(name);
        if (it != memory.documents.end() && it->second.doc) {
            it->second.doc.reset();
            it->second.generation = ++memory.writes;
        }
        return;
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

std::vector<std::string> DeviceFolder::names() const {
    FolderLock lock(*this, false);
    std::vector<std::string> result;
    if (inMemory_) {
        for (const auto& [name, d] : memoryFolder().documents)
            if (d.doc) result.push_back(name);
        return result;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        std::string stem = entry.path().stem().string();
        if (entry.path().extension() == ".json" && validName(stem)) result.push_back(stem);
    }
    return result;
}

std::optional<nlohmann::json> DeviceFolder::readIfChanged(std::string_view name, DocumentVersion& seen) const {
    if (stillVersion(name, seen)) return std::nullopt;
    FolderLock lock(*this, false);
    return loadVersion(name, seen);
}

void DeviceFolder::writeOver(std::string_view name, DocumentVersion& seen,
                             const std::function<nlohmann::json(const nlohmann::json* now)>& produce) const {
    std::filesystem::path file = documentPath(name);
    FolderLock lock(*this, true);
    // (stillVersion would take the in-memory folder's mutex, which the lock holds.)
    const bool still = inMemory_ ? seen.kind_ == DocumentVersion::Kind::Memory && memoryGeneration(name) == seen.generation_
                                 : stillVersion(name, seen);
    nlohmann::json now;
    if (!still) now = loadVersion(name, seen);
    nlohmann::json doc = produce(still ? nullptr : &now);
    store(name, doc);
    seen.release();
    if (inMemory_) {
        seen.kind_ = DocumentVersion::Kind::Memory;
        seen.generation_ = memoryGeneration(name);
        return;
    }
    // What was just written, held as the version seen (nobody can replace it
    // while the exclusive lock lasts).
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0) return;  // seen stays empty: the next look loads
    seen.holdFile(std::move(fd), st);
}

}  // namespace vt::dev
