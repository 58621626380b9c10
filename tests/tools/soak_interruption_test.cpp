// portello-soak interrupted: SIGINT or SIGTERM in the middle of a run stops the
// Portello it started and removes the run's folder before the tool ends, with
// 128 + the signal's number.
#ifdef VANTREL_PORTELLO_TOOLS
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSoak = fs::path(VANTREL_BINARY_DIR) / "tools/portello-soak/portello-soak";

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child processes of pid (all its threads').
std::vector<pid_t> Children(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::istringstream list(ReadText(task.path() / "children"));
        for (pid_t child; list >> child;) children.push_back(child);
    }
    return children;
}

// The running portello among the children, and its program folder.
std::optional<std::pair<pid_t, fs::path>> PortelloOf(pid_t soak) {
    for (pid_t child : Children(soak)) {
        // A child may end between the listing and this look (the soak's own helpers).
        std::error_code gone;
        const fs::path exe = fs::read_symlink(fs::path("/proc") / std::to_string(child) / "exe", gone);
        if (gone || exe.filename() != "portello") continue;
        const std::string environment = ReadText(fs::path("/proc") / std::to_string(child) / "environ");
        for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
            std::string variable = environment.substr(at, environment.find('\0', at) - at);
            if (variable.starts_with("PORTELLO_HOME=")) return std::make_pair(child, fs::path(variable.substr(14)));
            if (environment.find('\0', at) == std::string::npos) break;
        }
    }
    return std::nullopt;
}

bool Gone(pid_t pid) {
    const std::string stat = ReadText(fs::path("/proc") / std::to_string(pid) / "stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
}

TEST(SoakInterruptionTest, ASignalStopsItsPortelloAndRemovesItsFolder) {
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        const std::string program = kSoak.string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--seconds"), const_cast<char*>("120"),
                        const_cast<char*>("--clients"), const_cast<char*>("1"), const_cast<char*>("--idle"),
                        const_cast<char*>("0"), nullptr};
        pid_t soak = -1;
        ASSERT_EQ(::posix_spawn(&soak, argv[0], nullptr, nullptr, argv, environ), 0);
        std::optional<std::pair<pid_t, fs::path>> portello;
        for (int i = 0; i < 600 && !portello; ++i) {
            std::this_thread::sleep_for(100ms);
            portello = PortelloOf(soak);
        }
        ASSERT_TRUE(portello) << "no portello started";
        const fs::path root = portello->second.parent_path();
        ASSERT_TRUE(fs::exists(root));
        std::this_thread::sleep_for(500ms);  // the load under way
        ::kill(soak, number);
        int status = 0;
        ASSERT_EQ(::waitpid(soak, &status, 0), soak);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + number);
        EXPECT_TRUE(Gone(portello->first)) << "portello " << portello->first << " outlived the soak";
        EXPECT_FALSE(fs::exists(root)) << root;
    }
}

}  // namespace
#endif
