// The server of portello-load's own: Portello's core without the window, in a
// child process, on a program folder prepared by the installation's script and
// listening on a free port (within the listener's limits of its Option.ini). The child ends when the object goes
// (its control pipe closes) and is waited for.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "posix/file_descriptor.h"

namespace portello::load {

struct TServerSettings {
    bool Store = true;        // UseNativeDoorlockDb and SaveDoorlockRecord
    bool Log = true;          // false: the log goes to /dev/null
    bool StubEncoder = false;  // the in-memory encoder (StubEncoder.h) instead of the library
    std::string RecordStore;  // [DoorlockOption] RecordStore; empty: Client.db
    // Further [SysOption] keys and their values (the listener's limits, say).
    std::vector<std::pair<std::string, std::string>> SysOptions;
    bool Api = false;         // also the JSON API over HTTPS, on the same objects (PrepareApi)
};

// Prepares a program folder with the installation's prepare-program-folder
// script (run without a shell) and writes the settings into its Option.ini.
// Throws std::runtime_error when the script is missing or fails.
void PrepareProgramFolder(const std::filesystem::path& folder, const TServerSettings& settings);

// Makes the folder's JSON API usable: a certificate and key for 127.0.0.1 (by
// openssl), [HttpApi] in Option.ini, and a pms token, whose text it answers.
// Throws std::runtime_error when openssl is missing or fails.
std::string PrepareApi(const std::filesystem::path& folder);

class TOwnServer {
public:
    // Starts the child on a prepared folder; throws std::runtime_error when it
    // does not listen (every descriptor and the child released first).
    TOwnServer(const std::filesystem::path& folder, const TServerSettings& settings);
    ~TOwnServer();
    TOwnServer(const TOwnServer&) = delete;
    TOwnServer& operator=(const TOwnServer&) = delete;

    int Port() const { return port_; }
    int ApiPort() const { return apiPort_; }  // with TServerSettings::Api
    pid_t Pid() const { return child_.Pid; }

private:
    // The child and the write end of its control pipe: closing it ends the child,
    // which is then reaped, on every path out of the constructor too.
    struct TChild {
        pid_t Pid = -1;
        vt::FileDescriptor Control;
        ~TChild();
    };
    TChild child_;
    int port_ = -1;
    int apiPort_ = -1;
};

}  // namespace portello::load
