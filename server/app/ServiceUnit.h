// Portello without a window, as a service: the offscreen platform chosen when
// there is no display, the lines that tell the journal (standard error) what the
// program does, and the service manager's notifications (ready, stopping).
// With a window nothing of this shows but the notifications, which go nowhere
// unless a service manager asked for them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace portello {

// Chooses the offscreen platform when neither QT_QPA_PLATFORM nor a display
// (DISPLAY, WAYLAND_DISPLAY) is set, instead of the platform plugin aborting the
// program. Called before the application object exists.
void ChooseOffscreenWithoutDisplay();

// Whether the program runs without a window (the offscreen platform).
bool RunsWithoutWindow();

// Why the program folder cannot hold the settings, the log and the records;
// empty when it can.
std::string ProgramFolderProblem(const std::filesystem::path& folder);

// "portello: <text>" on standard error; also the status the service manager shows.
void Report(std::string_view text);

// The service manager's notifications (no-ops outside a notify service).
void NotifyReady(std::string_view status);
void NotifyStopping();

}  // namespace portello
