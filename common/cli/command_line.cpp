#include "cli/command_line.h"

#include <charconv>
#include <exception>
#include <limits>
#include <iostream>


namespace vt::cli {

namespace {

int& actionStatus() {
    static int status = 0;
    return status;
}

// The command the parse reached: the last one chosen below the tool.
const CLI::App* chosenCommand(const CLI::App* app) {
    for (;;) {
        auto chosen = app->get_subcommands();
        if (chosen.empty()) return app;
        app = chosen.front();
    }
}

std::string commandNames(const CLI::App* cmd) {
    std::string names;
    for (const CLI::App* sub : cmd->get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// "vtsim mifare put: UID: ..." and where to read more; a missing or unknown
// command is answered with the list of commands.
std::string failureMessage(const CLI::App* app, const CLI::Error& e) {
    const CLI::App* cmd = chosenCommand(app);
    std::string what = e.what();
    if (e.get_name() == "RequiredError" && cmd->get_require_subcommand_min() > 0 && cmd->get_subcommands().empty()) {
        auto extra = cmd->remaining();
        what = extra.empty() ? "a command is needed: " + commandNames(cmd)
                             : "unknown command \"" + extra.front() + "\"; the commands are " + commandNames(cmd);
    }
    const std::string path = CommandPath(cmd);
    return path + ": " + what + "\nRun '" + path + " --help' for more information.\n";
}

}  // namespace

std::string VersionLine(const std::string& tool, VersionQuery version) {
    int16_t v[3] = {};
    if (version(v) != VT_OK) return tool + " (version unknown)";
    return tool + " " + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

std::unique_ptr<CLI::App> MakeApp(const std::string& tool, const std::string& description, VersionQuery version) {
    auto app = std::make_unique<CLI::App>(description, tool);
    app->set_help_flag("-h,--help", "print this usage and exit");
    // Asked only when --version is given.
    app->set_version_flag(
        "--version",
        [tool, version] { return VersionLine(tool, version); },
        "print the version and exit");
    app->failure_message(failureMessage);
    return app;
}

void SetAction(CLI::App* cmd, std::function<int()> action) {
    // A command's callback also runs after one of its sub-commands ran: then the
    // sub-command was the one asked for.
    cmd->callback([cmd, action = std::move(action)] {
        if (cmd->get_subcommands().empty()) actionStatus() = action();
    });
}

void AddHelpWord(CLI::App* parent) {
    CLI::App* word = parent->add_subcommand("help", "print this usage");
    word->group("");  // hidden: --help is the form the usage shows
    SetAction(word, [parent] {
        std::cout << UsageOf(parent);
        return 0;
    });
}

int Run(CLI::App& app, int argc, char** argv) {
    actionStatus() = 0;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kUsageStatus;
    } catch (const std::exception& e) {
        std::cerr << CommandPath(chosenCommand(&app)) << ": " << e.what() << "\n";
        return 1;
    }
    return actionStatus();
}

CLI::Validator Between(long long lowest, long long highest) {
    std::string range = "from " + std::to_string(lowest) + " to " + std::to_string(highest);
    if (highest == std::numeric_limits<long long>::max()) range = "of at least " + std::to_string(lowest);
    return CLI::Validator(
        [=](const std::string& text) {
            long long n = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            bool whole = ec == std::errc() && end == text.data() + text.size();
            return whole && n >= lowest && n <= highest ? std::string()
                                                        : "\"" + text + "\" is not a whole number " + range;
        },
        "", "whole number " + range);
}

CLI::Validator AtLeast(long long lowest) { return Between(lowest, std::numeric_limits<long long>::max()); }

CLI::Validator TcpPort() { return Between(1, 65535); }

std::string UsageOf(const CLI::App* cmd) {
    return cmd->get_formatter()->make_help(cmd, CommandPath(cmd), CLI::AppFormatMode::Normal);
}

std::string CommandPath(const CLI::App* cmd) {
    std::string path = cmd->get_name();
    for (const CLI::App* up = cmd->get_parent(); up; up = up->get_parent()) path = up->get_name() + " " + path;
    return path;
}

}  // namespace vt::cli
