// The device folder: where the simulated workstation keeps its state (the
// encoders and their ports, the attached USB bridges, the card lying on each
// encoder, the collector, armed faults), so that a running Portello, a test and a
// person at a terminal all see the same hardware.
//
// Location: the environment variable VANTREL_DEVICE_DIR if set, else
// $XDG_STATE_HOME/vantrel/workstation, else $HOME/.local/state/vantrel/workstation
// (backend/backend_setting.h). The folder ":memory:" keeps every document in this
// process's memory instead: nothing is shared with other processes and nothing
// touches the disk (benchmarks and load tests). Every DeviceFolder of that name in
// one process sees the same documents.
//
// Each piece of hardware is one JSON document, "<name>.json" in the folder. Every
// access holds a lock on the folder's ".lock" file (shared to read, exclusive to
// change), and a changed document is written whole to a temporary file and renamed
// over the old one, so several processes can share the folder safely and nobody
// ever reads half a document. Do not nest accesses: the lock is not re-entrant.
//
// A program that keeps a document in memory between accesses (a card session on
// the simulated encoder) holds a DocumentVersion: readIfChanged() then costs one
// stat() while nobody has written the document, and writeOver() hands it the
// document as it is now when somebody has, so it can merge instead of overwrite.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "posix/file_descriptor.h"

namespace vt::dev {

std::filesystem::path DefaultDeviceFolderPath();

class DeviceFolderError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Documents this process has loaded from a device folder (read and parsed, or
// copied out of memory) and stored into one, over all folders since it started.
// The benchmarks and tests count them per card operation.
struct DeviceFolderTraffic {
    uint64_t loads = 0;
    uint64_t stores = 0;
};
DeviceFolderTraffic DeviceFolderTrafficSoFar();

// The version of one document that a reader has loaded or written. For a file it
// keeps that file open: its inode cannot be reused while it is held, so any
// replacement of the document is another inode and shows at the next stat(). In
// memory it is the document's write count. An empty version matches nothing.
class DocumentVersion {
public:
    DocumentVersion() = default;
    ~DocumentVersion();
    DocumentVersion(DocumentVersion&& other) noexcept;
    DocumentVersion& operator=(DocumentVersion&& other) noexcept;
    DocumentVersion(const DocumentVersion&) = delete;
    DocumentVersion& operator=(const DocumentVersion&) = delete;

    // Closes the file held, if any. An in-memory version stays exact; a file's
    // becomes empty (it could no longer tell a replacement from the original).
    void release();

private:
    friend class DeviceFolder;
    // Holds the open file and what fstat said of it as the version seen.
    void holdFile(FileDescriptor file, const struct stat& st);
    enum class Kind { Empty, Absent, File, Memory };
    Kind kind_ = Kind::Empty;
    FileDescriptor fd_;  // the file loaded: a replacement is another file
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    off_t size_ = 0;
    struct timespec mtime_ {};
    uint64_t generation_ = 0;
};

class DeviceFolder {
public:
    explicit DeviceFolder(std::filesystem::path dir = DefaultDeviceFolderPath());

    const std::filesystem::path& path() const { return dir_; }
    // The folder is ":memory:" (see above).
    bool inMemory() const { return inMemory_; }

    // The document (an empty object when it does not exist yet).
    nlohmann::json read(std::string_view name) const;

    // Runs change on the document under the exclusive lock and writes it back
    // when change returns true. Returns what change returned.
    bool update(std::string_view name, const std::function<bool(nlohmann::json&)>& change) const;

    // Replaces the document.
    void write(std::string_view name, const nlohmann::json& doc) const;

    // Removes the document (no error when it does not exist).
    void remove(std::string_view name) const;

    // The names of the documents the folder holds.
    std::vector<std::string> names() const;

    // The document when it is no longer the version seen (loaded under the
    // shared lock; seen becomes what was loaded); nothing while it still is,
    // which costs a stat() and no lock.
    std::optional<nlohmann::json> readIfChanged(std::string_view name, DocumentVersion& seen) const;

    // Writes a document made from the version seen, under the exclusive lock.
    // produce gets nullptr when the document is still that version, else the
    // document as somebody else wrote it since; what it returns is stored and
    // becomes the version seen.
    void writeOver(std::string_view name, DocumentVersion& seen,
                   const std::function<nlohmann::json(const nlohmann::json* now)>& produce) const;

private:
    std::filesystem::path documentPath(std::string_view name) const;
    nlohmann::json load(std::string_view name) const;
    // load(), holding the file it read in seen.
    nlohmann::json loadVersion(std::string_view name, DocumentVersion& seen) const;
    bool stillVersion(std::string_view name, const DocumentVersion& seen) const;
    void store(std::string_view name, const nlohmann::json& doc) const;

    std::filesystem::path dir_;
    bool inMemory_ = false;
};

}  // namespace vt::dev
