// Runs the vtsim tool of the build tree as a person would, on the device folder
// of the calling test.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace vt::test {

// Exit status and everything vtsim printed (standard output and error).
inline std::pair<int, std::string> RunVtsim(const std::string& args) {
    std::string command = std::string(VANTREL_BINARY_DIR) + "/tools/vtsim/vtsim " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    std::array<char, 256> buf;
    while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace vt::test
