#include "app/StartDecisionUnit.h"

#include <sstream>
#include <system_error>

#include "app/SettingsCheckUnit.h"
#include "cli/command_line.h"
#include "cli/project_version.h"

namespace portello {

namespace {

constexpr const char* kDescription =
    "Portello, the interface server between a hotel's PMS and the card encoder: it takes the PMS's XML "
    "requests over TCP (issue, read, erase a guest card) and carries them out on the encoder.\n\n"
    "The program folder holds Option.ini, the daily logs and the record store: $PORTELLO_HOME, else the "
    "service's state folder ($STATE_DIRECTORY), else $XDG_STATE_HOME/portello or "
    "~/.local/state/portello. Without a display it runs without a window, as a service.\n\n"
    "Exit status: 0 ended on request (or --help, --version, a healthy --check); 1 the port cannot be opened, "
    "or --check found a problem; 2 a usage error; 73 no usable program folder; 78 a settings fault "
    "(without a window).";

TStartDecision Refuse(int status, std::vector<std::string> errors) {
    TStartDecision decision;
    decision.Action = TStartAction::Refuse;
    decision.ExitStatus = status;
    decision.Errors = std::move(errors);
    return decision;
}

}  // namespace

bool WithWindow(const TEnvironment& environment) {
    return !environment("QT_QPA_PLATFORM").starts_with("offscreen");
}

TStartDecision RefusalFor(const TSettingsFault& fault) { return Refuse(TSettingsFault::ExitStatus, {fault.what()}); }

TStartDecision DecideStart(const std::vector<std::string>& arguments, const TEnvironment& environment,
                           bool withWindow) {
    auto app = vt::cli::MakeApp("portello", kDescription);
    bool check = false;
    app->add_flag("--check", check,
                  "check the installation (settings, record store, encoder, outbox), one line per item; "
                  "status 0 when all is well, 1 otherwise");
    try {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // CLI11 takes them last first
        app->parse(reversed);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out, err;
        const int status = app->exit(error, out, err);
        if (error.get_name() == "CallForHelp" || error.get_name() == "CallForVersion" || status == 0) {
            TStartDecision decision;
            decision.Action = error.get_name() == "CallForVersion" ? TStartAction::Version : TStartAction::Help;
            decision.Output = out.str();
            return decision;
        }
        std::string message = err.str();
        if (std::size_t end = message.find('\n'); end != std::string::npos) message.resize(end);
        if (message.starts_with("portello: ")) message.erase(0, 10);  // the journal line names the program
        return Refuse(UsageStatus, {message});
    }

    const std::filesystem::path folder = ProgramFolder(environment);
    if (folder.empty())
        return Refuse(FolderStatus, {"no program folder: set PORTELLO_HOME (or HOME, for the user's state folder)"});
    if (IsUserStateFolder(environment) && !check) {
        std::error_code ignored;  // a folder that cannot be made is reported below
        std::filesystem::create_directories(folder, ignored);
    }
    if (std::string problem = ProgramFolderProblem(folder); !problem.empty())
        return Refuse(FolderStatus, {"program folder " + folder.string() + " cannot be used: " + problem});

    TStartDecision decision;
    decision.Folder = folder;
    if (check) {
        decision.Action = TStartAction::Check;
        return decision;
    }
    std::vector<TSettingsFault> faults = CheckSettings(TProgramFiles{folder}, environment);
    if (!faults.empty() && !withWindow) {
        std::vector<std::string> errors;
        for (const TSettingsFault& fault : faults) errors.push_back(fault.what());
        return Refuse(TSettingsFault::ExitStatus, std::move(errors));
    }
    decision.Action = TStartAction::Run;
    decision.Faults = std::move(faults);
    return decision;
}

}  // namespace portello
