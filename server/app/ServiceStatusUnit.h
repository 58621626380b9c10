// TServiceStatus: the few figures that tell how the running server is doing
// (cards issued today, failures today, rows waiting in the outbox, and whatever
// other parts add), each a name and a function that gives its value now.
//
// They reach people two ways: as the one-line status the service manager shows
// (`systemctl status portello`: STATUS= of the notify protocol), and through a
// small file in the program folder, StatusFileName, which the running server
// rewrites (atomically) every few seconds and removes when it stops. `portello
// --check` runs as a process of its own and reads the figures there; the file
// also names the server's process, so a file left behind by a server that was
// killed is recognised as such. Format: one "name=value" line each, the process
// first ("pid=1234"), texts on one line (escaped when they hold control
// characters).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace portello {

using TFigures = std::vector<std::pair<std::string, std::string>>;

class TServiceStatus {
public:
    static constexpr const char* StatusFileName = "portello.status";

    // A figure, shown after those added before it. Its value function is called
    // from the thread that publishes; it must be safe to call from any thread.
    void Add(std::string name, std::function<std::string()> value);

    // The figures with their values now, in the order they were added.
    TFigures Figures() const;
    // "cards issued today 3, failures today 0, outbox 0".
    std::string Line() const;

    // Writes pid and the figures to the file (replaced whole); false when it
    // could not be written.
    bool Publish(const std::filesystem::path& file) const;

private:
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, std::function<std::string()>>> figures_;
};

// What a running server published, as --check reads it.
struct TPublishedStatus {
    pid_t Pid = 0;
    TFigures Figures;
};

// The published file's content; nothing when there is no file or no process
// named in it.
std::optional<TPublishedStatus> ReadPublishedStatus(const std::filesystem::path& file);

// Whether the process of a published status still runs.
bool ProcessRuns(pid_t pid);

// The figures as the status line shows them.
std::string FiguresLine(const TFigures& figures);

}  // namespace portello
