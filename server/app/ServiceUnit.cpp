#include "app/ServiceUnit.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QGuiApplication>

namespace portello {

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

void ChooseOffscreenWithoutDisplay() {
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

bool RunsWithoutWindow() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

std::string ProgramFolderProblem(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) return "it does not exist";
    if (!std::filesystem::is_directory(folder, error)) return "it is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

void Report(std::string_view text) {
    std::fprintf(stderr, "portello: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    ::sd_notifyf(0, "STATUS=%.*s", static_cast<int>(text.size()), text.data());
}

void NotifyReady(std::string_view status) {
    ::sd_notifyf(0, "READY=1\nSTATUS=%.*s", static_cast<int>(status.size()), status.data());
}

void NotifyStopping() { ::sd_notify(0, "STOPPING=1"); }

}  // namespace portello
