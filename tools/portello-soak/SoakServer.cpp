#include "SoakServer.h"

#include "SoakInterruption.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "posix/file_descriptor.h"
#include "settings/SysOptionUnit.h"
#include "process/run_program.h"

extern char** environ;

namespace portello::soak {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

bool Accepts(int port) {
    vt::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void TWorkstation::Run(const std::string& arguments) const {
    std::string command = "VANTREL_DEVICE_DIR=" + Quoted(folder_) + " " + Quoted(vtsim_) + " " + arguments +
                          " >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("vtsim " + arguments + " failed");
}

void TWorkstation::AttachEncoder() const { Run("mifare attach 1"); }
void TWorkstation::PutPreparedCard() const { Run("mifare put prepared"); }

TProcessStatus ReadProcessStatus(pid_t pid) {
    TProcessStatus status;
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("VmRSS:")) status.ResidentKiB = std::stol(line.substr(6));
        if (line.starts_with("Threads:")) status.Threads = std::stol(line.substr(8));
    }
    std::error_code error;
    std::filesystem::directory_iterator descriptors("/proc/" + std::to_string(pid) + "/fd", error);
    if (!error) {
        status.Sockets = 0;
        for (const auto& entry : descriptors) {
            std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
            if (!error && target.native().starts_with("socket:")) ++status.Sockets;
        }
    }
    return status;
}

int FreePort() {
    // Below the kernel's ephemeral range: no client socket of this machine and no
    // server started on "any free port" takes it while our server is down for a
    // restart.
    int lowest = 32768, highest = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lowest >> highest;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(10000, std::max(10001, lowest - 1));
    for (int attempt = 0; attempt < 200; ++attempt) {
        int port = pick(random);
        vt::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int yes = 1;
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return port;
    }
    throw std::runtime_error("no free port");
}

TPortelloProcess::TPortelloProcess(fs::path program, const fs::path& prepareScript, fs::path folder,
                                   const TWorkstation& workstation, int port)
    : program_(std::move(program)), folder_(std::move(folder)), workstation_(workstation), port_(port) {
    if (vt::RunProgram({prepareScript.string(), folder_.string()}) != 0)
        throw std::runtime_error("cannot prepare " + folder_.string() + " with " + prepareScript.string());
    TSysOption settings(folder_ / "Option.ini");
    settings.Load();
    settings.DoorlockPortNo = port_;
    settings.UseNativeDoorlockDb = true;
    settings.SaveDoorlockRecord = true;
    settings.Save();
}

TPortelloProcess::~TPortelloProcess() {
    if (pid_ > 0) Kill();
}

void TPortelloProcess::Start() {
    // Everything the child needs is made before fork: between fork and exec only
    // async-signal-safe calls are allowed in a process with threads.
    std::vector<std::string> variables = {"PORTELLO_HOME=" + folder_.string(),
                                          "VANTREL_DEVICE_DIR=" + workstation_.Folder().string(),
                                          "VANTREL_BACKEND=simulated", "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (!v.starts_with("PORTELLO_HOME=") && !v.starts_with("VANTREL_DEVICE_DIR=") &&
            !v.starts_with("VANTREL_BACKEND=") && !v.starts_with("QT_QPA_PLATFORM="))
            variables.emplace_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = program_.string();
    char* argv[] = {program.data(), nullptr};
    std::string outputName = (folder_ / "portello-output.txt").string();
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(StartingOpenFileLimit))
        limit.rlim_cur = static_cast<rlim_t>(StartingOpenFileLimit);
    else
        limit.rlim_cur = limit.rlim_max;

    {
        // Held until the child is on record, so an interruption stops it too.
        std::lock_guard server(ServerLock());
        pid_ = ::fork();
        if (pid_ > 0) SetServerProcess(pid_);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        UnblockInterruptionSignals();  // the server answers SIGTERM as it always does
        int output = ::open(outputName.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        ::close_range(3, ~0U, 0);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    auto deadline = Clock::now() + 60s;
    while (!Accepts(port_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            Forget();
            throw std::runtime_error("portello ended at start-up (" + Describe(status) + "); see " + outputName);
        }
        if (Clock::now() > deadline) throw std::runtime_error("portello did not listen within 60 s");
        std::this_thread::sleep_for(20ms);
    }
}

void TPortelloProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    Forget();
}

void TPortelloProcess::Forget() {
    std::lock_guard server(ServerLock());
    SetServerProcess(-1);
    pid_ = -1;
}

std::string TPortelloProcess::Stop() {
    if (pid_ <= 0) return "not running";
    ::kill(pid_, SIGTERM);
    auto deadline = Clock::now() + 60s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            Kill();
            return "did not end within 60 s of SIGTERM";
        }
        std::this_thread::sleep_for(20ms);
    }
    Forget();
    return Describe(status);
}

}  // namespace portello::soak
