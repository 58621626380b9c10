// What `portello` does, decided from its command line, its environment and its
// settings before anything starts (no window, no listener, no log line):
//
//   portello --help      the usage on standard output, status 0
//   portello --version   "portello <version>", status 0
//   portello --check     the health check (HealthCheckUnit.h) on the program
//                        folder, status 0 or 1
//   portello             run, in the program folder (ProgramFolderUnit.h)
//
// or refuse, with one error line per fault and the status that tells a service
// manager whether starting again can help:
//   UsageStatus (2)      an argument the program does not take;
//   FolderStatus (73)    no program folder, or one the program cannot write;
//   TSettingsFault::ExitStatus (78)
//                        a settings fault (SettingsCheckUnit.h), without a window.
// With a window the settings faults do not refuse the start: the program shows
// them in an error box and then runs as it always did (defaults for what could
// not be read), for the person at the desk to mend them in its dialogs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "settings/ProgramFolderUnit.h"
#include "settings/SettingsFault.h"

namespace portello {

enum class TStartAction { Help, Version, Check, Run, Refuse };

struct TStartDecision {
    TStartAction Action = TStartAction::Run;
    int ExitStatus = 0;                  // the status to end with (Help, Version, Refuse)
    std::string Output;                  // Help, Version: the text for standard output
    std::vector<std::string> Errors;     // Refuse: one line each, for the journal at priority error
    std::filesystem::path Folder;        // Check, Run: the program folder
    std::vector<TSettingsFault> Faults;  // Run with a window: shown before the window opens
};

constexpr int UsageStatus = 2;   // as every tool of the project
constexpr int FolderStatus = 73;  // EX_CANTCREAT of <sysexits.h>

// arguments: without the program's name. withWindow: whether the program will
// show a window (see WithWindow).
TStartDecision DecideStart(const std::vector<std::string>& arguments, const TEnvironment& environment,
                           bool withWindow);

// The refusal for a settings fault found after the decision (the record store's
// outbox that cannot be read, a Zarimo.ini the encoder library refuses).
TStartDecision RefusalFor(const TSettingsFault& fault);

// Whether the program will show a window: not on the offscreen platform, which
// QT_QPA_PLATFORM chooses (the program sets it itself when there is no display).
bool WithWindow(const TEnvironment& environment);

}  // namespace portello
