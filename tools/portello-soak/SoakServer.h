// The server under test: the real portello program, run offscreen in a program
// folder of its own on a private simulated workstation, as a child process that
// can be killed and started again on the same folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace portello::soak {

namespace fs = std::filesystem;

// Whether something accepts TCP connections on the loopback port.
bool Accepts(int port);

// Runs vtsim on the private workstation: the Mifare encoder on COM1 (as the
// installation's Zarimo.ini says) and a card prepared for this hotel on it.
class TWorkstation {
public:
    TWorkstation(fs::path vtsim, fs::path folder) : vtsim_(std::move(vtsim)), folder_(std::move(folder)) {}
    const fs::path& Folder() const { return folder_; }
    void AttachEncoder() const;
    // A fresh prepared card, as a clerk lays a new blank on the encoder.
    void PutPreparedCard() const;

private:
    void Run(const std::string& arguments) const;
    fs::path vtsim_, folder_;
};

struct TProcessStatus {
    long ResidentKiB = -1;  // VmRSS
    long Threads = -1;
    long Sockets = -1;  // open descriptors that are sockets (listener, connections)
};

// /proc/PID/status of a running process; -1 fields when it is gone.
TProcessStatus ReadProcessStatus(pid_t pid);

// The lowest soft limit of open descriptors the server is started with, so that
// the run shows the program raising it (the usual default of Linux systems).
constexpr long StartingOpenFileLimit = 1024;

class TPortelloProcess {
public:
    // Prepares the program folder with the installation's prepare-program-folder
    // script (run without a shell) and sets the port.
    TPortelloProcess(fs::path program, const fs::path& prepareScript, fs::path folder, const TWorkstation& workstation,
                     int port);
    ~TPortelloProcess();
    TPortelloProcess(const TPortelloProcess&) = delete;
    TPortelloProcess& operator=(const TPortelloProcess&) = delete;

    // Starts the program and waits until its listener accepts connections. Throws
    // std::runtime_error when it ends or does not listen within the time limit.
    void Start();
    // SIGKILL, and the process reaped (so that its encoder session counts as ended).
    void Kill();
    // SIGTERM and the wait for a clean end; answers a description of the end
    // ("exit 0" when clean).
    std::string Stop();

    pid_t Pid() const { return pid_; }
    int Port() const { return port_; }
    const fs::path& Folder() const { return folder_; }
    fs::path Database() const { return folder_ / "Client.db"; }

private:
    // The process has ended and was reaped.
    void Forget();

    fs::path program_, folder_;
    const TWorkstation& workstation_;
    int port_;
    pid_t pid_ = -1;
};

// A port nobody listens on now, outside the range of ports the kernel hands out.
int FreePort();

}  // namespace portello::soak
