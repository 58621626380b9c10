#include "settings/ProgramFolderUnit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "settings/LogFileUnit.h"
#include "install/installed_data.h"

namespace portello {

TEnvironment ProcessEnvironment() {
    return [](const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return std::string(value ? value : "");
    };
}

namespace {

std::filesystem::path UserStateFolder(const TEnvironment& environment) {
    if (std::string state = environment("XDG_STATE_HOME"); !state.empty())
        return std::filesystem::path(state) / "portello";
    if (std::string home = environment("HOME"); !home.empty())
        return std::filesystem::path(home) / ".local" / "state" / "portello";
    return {};
}

}  // namespace

bool IsUserStateFolder(const TEnvironment& environment) {
    return environment("PORTELLO_HOME").empty() && environment("STATE_DIRECTORY").empty();
}

std::filesystem::path ProgramFolder(const TEnvironment& environment) {
    std::filesystem::path folder;
    if (std::string home = environment("PORTELLO_HOME"); !home.empty()) {
        folder = home;
    } else if (std::string state = environment("STATE_DIRECTORY"); !state.empty()) {
        // Several state folders of one unit are separated by colons: the first is ours.
        folder = state.substr(0, state.find(':'));
    } else {
        folder = UserStateFolder(environment);
    }
    if (folder.empty()) return folder;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute.lexically_normal();
}

std::string ProgramFolderProblem(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) return "it does not exist";
    if (!std::filesystem::is_directory(folder, error)) return "it is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

std::filesystem::path TProgramFiles::EncodeMsgIni() const {
    return vt::ProgramOrInstalledFile(Folder, std::filesystem::path("Db") / "EncodeMsg.ini", "portello");
}

std::filesystem::path TProgramFiles::LogFile(TDateTime start) const { return Folder / DailyLogFileName(start); }

}  // namespace portello
