#include "workstation/device_folder.h"

#include "backend/backend_setting.h"
#include "files/replace_file.h"
#include "posix/file_descriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vt::dev {
namespace {

// Holds the folder lock for one access; released on every path.
class FolderLock {
public:
    FolderLock(const std::filesystem::path& dir, bool exclusive) {
        std::filesystem::path lockFile = dir / ".lock";
        fd_.Reset(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (!fd_.IsOpen()) throw DeviceFolderError("cannot open " + lockFile.string() + ": " + std::strerror(errno));
        while (::flock(fd_.Get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno == EINTR) continue;
            throw DeviceFolderError("cannot lock " + lockFile.string() + ": " + std::strerror(errno));
        }
    }

private:
    FileDescriptor fd_;  // closing it releases the lock
};

bool validName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

}  // namespace

std::filesystem::path DefaultDeviceFolderPath() { return DeviceFolderSetting(); }

DeviceFolder::DeviceFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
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
    std::ifstream in(documentPath(name), std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream ss;
    ss << in.rdbuf();
    if (ss.str().empty()) return nlohmann::json::object();
    try {
        return nlohmann::json::parse(ss.str());
    } catch (const nlohmann::json::exception& e) {
        throw DeviceFolderError("device document " + documentPath(name).string() + " is damaged: " + e.what());
    }
}

void DeviceFolder::store(std::string_view name, const nlohmann::json& doc) const {
    std::filesystem::path target = documentPath(name);
    if (int error = files::ReplaceFileContents(target, doc.dump(2) + "\n"))
        throw DeviceFolderError("cannot write " + target.string() + ": " + std::strerror(error));
}

nlohmann::json DeviceFolder::read(std::string_view name) const {
    FolderLock lock(dir_, false);
    return load(name);
}

bool DeviceFolder::update(std::string_view name, const std::function<bool(nlohmann::json&)>& change) const {
    FolderLock lock(dir_, true);
    nlohmann::json doc = load(name);
    if (!change(doc)) return false;
    store(name, doc);
    return true;
}

void DeviceFolder::write(std::string_view name, const nlohmann::json& doc) const {
    FolderLock lock(dir_, true);
    store(name, doc);
}

void DeviceFolder::remove(std::string_view name) const {
    FolderLock lock(dir_, true);
    std::error_code ec;
    std::filesystem::remove(documentPath(name), ec);
}

}  // namespace vt::dev
