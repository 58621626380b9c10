#include "SoakInterruption.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace portello::soak {

namespace {

std::mutex gFolderLock;
std::filesystem::path gFolder;
pid_t gServer = -1;

sigset_t InterruptionSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Waits until the process has ended (reaped here or by the thread that started
// it); answers false when it is still there at the deadline.
bool WaitForEnd(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

[[noreturn]] void Interrupted(int number) {
    {
        std::lock_guard server(ServerLock());
        if (gServer > 0) {
            ::kill(gServer, SIGTERM);
            if (!WaitForEnd(gServer, std::chrono::seconds(10))) {
                ::kill(gServer, SIGKILL);
                WaitForEnd(gServer, std::chrono::seconds(10));
            }
            gServer = -1;
        }
        // The lock stays held: no server is started any more.
        std::lock_guard folder(gFolderLock);
        std::error_code ignored;
        if (!gFolder.empty()) std::filesystem::remove_all(gFolder, ignored);
        std::fprintf(stderr, "portello-soak: ended by signal %d; its Portello stopped%s\n", number,
                     gFolder.empty() ? "" : (", " + gFolder.string() + " removed").c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(128 + number);
    }
}

}  // namespace

std::mutex& ServerLock() {
    static std::mutex lock;
    return lock;
}

void SetServerProcess(pid_t pid) { gServer = pid; }

void RemoveOnInterruption(const std::filesystem::path& folder) {
    std::lock_guard guard(gFolderLock);
    gFolder = folder;
}

void UnblockInterruptionSignals() {
    sigset_t signals = InterruptionSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void ArmInterruption() {
    sigset_t signals = InterruptionSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int number = 0;
        while (::sigwait(&signals, &number) != 0) {
        }
        Interrupted(number);
    }).detach();
}

}  // namespace portello::soak
