// The server's resident memory, threads and open sockets over time, read from
// /proc by a thread of its own every so often while the object lives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace portello::load {

class TServerSampler {
public:
    using Clock = std::chrono::steady_clock;
    struct TSample {
        double At = 0;         // seconds since the origin
        long ResidentKiB = -1;  // VmRSS
        long Threads = -1;
        long Sockets = -1;  // descriptors that are sockets: the listener and the connections
    };

    TServerSampler(pid_t pid, Clock::time_point origin, std::chrono::milliseconds every);
    ~TServerSampler();
    TServerSampler(const TServerSampler&) = delete;
    TServerSampler& operator=(const TServerSampler&) = delete;

    std::vector<TSample> Samples() const;

private:
    void Run();

    const pid_t pid_;
    const Clock::time_point origin_;
    const std::chrono::milliseconds every_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::vector<TSample> samples_;
    std::thread thread_;  // last: started once the rest exists
};

// One reading of /proc/PID (fields -1 when the process is gone).
TServerSampler::TSample ReadServerSample(pid_t pid);

}  // namespace portello::load
