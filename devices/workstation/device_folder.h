// The device folder: where the simulated workstation keeps its state (the
// encoders and their ports, the attached USB bridges, the card lying on each
// encoder, the collector, armed faults), so that a running Portello, a test and a
// person at a terminal all see the same hardware.
//
// Location: the environment variable VANTREL_DEVICE_DIR if set, else
// $XDG_STATE_HOME/vantrel/workstation, else $HOME/.local/state/vantrel/workstation
// (backend/backend_setting.h).
//
// Each piece of hardware is one JSON document, "<name>.json" in the folder. Every
// access holds a lock on the folder's ".lock" file (shared to read, exclusive to
// change), and a changed document is written whole to a temporary file and renamed
// over the old one, so several processes can share the folder safely and nobody
// ever reads half a document. Do not nest accesses: the lock is not re-entrant.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vt::dev {

std::filesystem::path DefaultDeviceFolderPath();

class DeviceFolderError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class DeviceFolder {
public:
    explicit DeviceFolder(std::filesystem::path dir = DefaultDeviceFolderPath());

    const std::filesystem::path& path() const { return dir_; }

    // The document (an empty object when it does not exist yet).
    nlohmann::json read(std::string_view name) const;

    // Runs change on the document under the exclusive lock and writes it back
    // when change returns true. Returns what change returned.
    bool update(std::string_view name, const std::function<bool(nlohmann::json&)>& change) const;

    // Replaces the document.
    void write(std::string_view name, const nlohmann::json& doc) const;

    // Removes the document (no error when it does not exist).
    void remove(std::string_view name) const;

private:
    std::filesystem::path documentPath(std::string_view name) const;
    nlohmann::json load(std::string_view name) const;
    void store(std::string_view name, const nlohmann::json& doc) const;

    std::filesystem::path dir_;
};

}  // namespace vt::dev
