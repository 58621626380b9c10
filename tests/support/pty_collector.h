// A collector on the far end of a pseudo-terminal: a thread reads what the
// library sends on the terminal's master side, feeds it to the collector model
// and writes the model's answers back. Everything received is kept, so tests see
// the frames exactly as they crossed the wire.
//
// The terminal's slave side is reachable as <root>/ttyUSB0 (a symbolic link), so
// with VANTREL_DEV_ROOT=<root> port 100 is the pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "simulated/locklog/collector_emulator.h"
#include "posix/file_descriptor.h"

namespace vt::test {

class PtyCollector {
public:
    explicit PtyCollector(const std::filesystem::path& root, const char* nodeName = "ttyUSB0") {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        master_.Reset(master);
        slave_.Reset(slave);
        termios tio{};
        ::tcgetattr(slave_.Get(), &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_.Get(), TCSANOW, &tio);
        ::fcntl(master_.Get(), F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_.Get(), F_SETFD, FD_CLOEXEC);
        std::filesystem::create_directories(root);
        node_ = root / nodeName;
        std::filesystem::create_symlink(::ttyname(slave_.Get()), node_);
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyCollector() {
        stop_ = true;
        thread_.join();
        slave_.Reset();
        master_.Reset();
        std::error_code ec;
        std::filesystem::remove(node_, ec);
    }
    PtyCollector(const PtyCollector&) = delete;
    PtyCollector& operator=(const PtyCollector&) = delete;

    // Changes the model's state (faults, log) between exchanges.
    template <class F>
    void change(F&& f) {
        std::lock_guard lock(mutex_);
        f(state_);
    }
    dev::CollectorState state() {
        std::lock_guard lock(mutex_);
        return state_;
    }
    // Every byte the collector received so far. The library may return before
    // the collector has read all it sent (when an answer was already waiting):
    // atLeast waits (up to a few seconds) until that many bytes have come in.
    std::vector<uint8_t> wire(std::size_t atLeast = 0) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (wire_.size() >= atLeast) return wire_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(mutex_);
        return wire_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{master_.Get(), POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
            uint8_t bytes[256];
            ssize_t n = ::read(master_.Get(), bytes, sizeof bytes);
            if (n <= 0) continue;
            std::vector<uint8_t> answer;
            {
                std::lock_guard lock(mutex_);
                for (ssize_t i = 0; i < n; ++i) {
                    wire_.push_back(bytes[i]);
                    auto a = emulator_.take(bytes[i], state_);
                    answer.insert(answer.end(), a.begin(), a.end());
                }
            }
            for (std::size_t done = 0; done < answer.size();) {
                ssize_t w = ::write(master_.Get(), answer.data() + done, answer.size() - done);
                if (w > 0) done += static_cast<std::size_t>(w);
                else if (stop_) break;
            }
        }
    }

    vt::FileDescriptor master_;
    vt::FileDescriptor slave_;  // held open so the master side never sees a hang-up between exchanges
    std::filesystem::path node_;
    std::mutex mutex_;
    dev::CollectorEmulator emulator_;
    dev::CollectorState state_;
    std::vector<uint8_t> wire_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vt::test
