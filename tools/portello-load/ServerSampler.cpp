#include "ServerSampler.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace portello::load {

namespace fs = std::filesystem;

TServerSampler::TSample ReadServerSample(pid_t pid) {
    TServerSampler::TSample sample;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::ifstream status(proc / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) sample.ResidentKiB = std::stol(line.substr(6));
        if (line.starts_with("Threads:")) sample.Threads = std::stol(line.substr(8));
    }
    std::error_code error;
    long sockets = 0;
    for (fs::directory_iterator it(proc / "fd", error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (fs::read_symlink(it->path(), ignored).string().starts_with("socket:")) ++sockets;
    }
    if (!error) sample.Sockets = sockets;
    return sample;
}

TServerSampler::TServerSampler(pid_t pid, Clock::time_point origin, std::chrono::milliseconds every)
    : pid_(pid), origin_(origin), every_(every), thread_([this] { Run(); }) {}

TServerSampler::~TServerSampler() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::vector<TServerSampler::TSample> TServerSampler::Samples() const {
    std::lock_guard guard(lock_);
    return samples_;
}

void TServerSampler::Run() {
    std::unique_lock guard(lock_);
    while (!stop_) {
        guard.unlock();
        TSample sample = ReadServerSample(pid_);
        sample.At = std::chrono::duration<double>(Clock::now() - origin_).count();
        guard.lock();
        samples_.push_back(sample);
        wake_.wait_for(guard, every_, [this] { return stop_; });
    }
}

}  // namespace portello::load
