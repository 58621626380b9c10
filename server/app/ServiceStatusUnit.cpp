#include "app/ServiceStatusUnit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "journal/journal.h"
#include "posix/file_descriptor.h"

namespace portello {

void TServiceStatus::Add(std::string name, std::function<std::string()> value) {
    std::lock_guard guard(lock_);
    figures_.emplace_back(std::move(name), std::move(value));
}

TFigures TServiceStatus::Figures() const {
    std::lock_guard guard(lock_);
    TFigures figures;
    for (const auto& [name, value] : figures_) figures.emplace_back(name, value());
    return figures;
}

std::string TServiceStatus::Line() const { return FiguresLine(Figures()); }

std::string FiguresLine(const TFigures& figures) {
    std::string line;
    for (const auto& [name, value] : figures) line += (line.empty() ? "" : ", ") + name + " " + value;
    return line;
}

bool TServiceStatus::Publish(const std::filesystem::path& file) const {
    std::string text = "pid=" + std::to_string(::getpid()) + "\n";
    for (const auto& [name, value] : Figures()) text += vt::journal::Escape(name) + "=" + vt::journal::Escape(value) + "\n";
    // Rewritten every few seconds and of no worth after a crash: renamed into
    // place for whole reads, not synced to the disk.
    const std::filesystem::path temporary = file.string() + ".new";
    {
        vt::FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
        if (!out.IsOpen()) return false;
        std::size_t written = 0;
        while (written < text.size()) {
            ssize_t n = ::write(out.Get(), text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::unlink(temporary.c_str());
                return false;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<TPublishedStatus> ReadPublishedStatus(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    TPublishedStatus status;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "pid") {
            std::from_chars(value.data(), value.data() + value.size(), status.Pid);
            continue;
        }
        status.Figures.emplace_back(std::move(name), std::move(value));
    }
    if (status.Pid <= 0) return std::nullopt;
    return status;
}

bool ProcessRuns(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace portello
