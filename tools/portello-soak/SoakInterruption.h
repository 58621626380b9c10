// SIGINT and SIGTERM during a soak: the run's Portello is stopped (SIGTERM,
// SIGKILL after ten seconds) and the run's scratch folder removed before the
// tool ends with 128 + the signal's number, so an interrupted run leaves no
// server and no folder behind.
//
// ArmInterruption, first thing in main and before any thread exists, blocks
// both signals in every thread and starts one thread that waits for them.
// Children must unblock them again before they run another program
// (UnblockInterruptionSignals, which is async-signal-safe).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>

namespace portello::soak {

void ArmInterruption();
void UnblockInterruptionSignals();

// The folder removed on interruption (empty: none).
void RemoveOnInterruption(const std::filesystem::path& folder);

// Held while the server is started (around fork) and while the interruption
// stops it, so that it never misses a server just made.
std::mutex& ServerLock();
// The server process to stop on interruption; -1 when none runs. Called with
// ServerLock held.
void SetServerProcess(pid_t pid);

}  // namespace portello::soak
