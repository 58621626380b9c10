// The command line of the project's tools, one convention for all of them:
//
//   --help, -h       the usage of the tool or of the command before it, on standard
//                    output, status 0 (also the word "help" where a command is due)
//   --version        "<tool> <version>" on standard output, status 0: the version
//                    of the libvantrel the tool runs with (VantrelVersion)
//   --opt value, --opt=value
//   usage errors     one line on standard error naming the argument (and what it
//                    accepts), status 2
//
// A tool builds a CLI::App with MakeApp, gives each command it runs an action with
// SetAction, and ends main with Run.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "vantrel.h"

namespace vt::cli {

// The exit status of a usage error, in every tool.
constexpr int kUsageStatus = 2;

// How a tool asks its libvantrel for the version (VantrelVersion).
using VersionQuery = vt_result (*)(int16_t* version);

// "<tool> <major>.<minor>.<patch>" of the libvantrel that answers version, or
// "<tool> (version unknown)": what --version prints.
std::string VersionLine(const std::string& tool, VersionQuery version = &VantrelVersion);

// A tool's application: help and version flags set, usage errors in the
// project's form. The version query is taken where the tool calls MakeApp, so
// it is the tool's own libvantrel (or the static core that vtsim links) that
// answers.
std::unique_ptr<CLI::App> MakeApp(const std::string& tool, const std::string& description,
                                  VersionQuery version = &VantrelVersion);

// What happens when the command line chooses cmd (and none of its sub-commands):
// the action's answer is the exit status.
void SetAction(CLI::App* cmd, std::function<int()> action);

// Adds the word "help" as a command of parent: prints parent's usage like --help.
void AddHelpWord(CLI::App* parent);

// Parses argv and runs the chosen action. Answers the exit status: the action's,
// 0 for --help and --version, kUsageStatus for a usage error, 1 when the action
// ends with an exception (its message is printed after "tool command: ").
int Run(CLI::App& app, int argc, char** argv);

// A whole number from lowest to highest: "\"x\" is not a whole number from 0 to 15".
CLI::Validator Between(long long lowest, long long highest);
// A whole number of at least lowest.
CLI::Validator AtLeast(long long lowest);
// A TCP port number, 1..65535.
CLI::Validator TcpPort();

// The usage of cmd (its --help text), e.g. for a tool's own error messages.
std::string UsageOf(const CLI::App* cmd);

// "vtsim mifare put": the names from the tool down to cmd.
std::string CommandPath(const CLI::App* cmd);

}  // namespace vt::cli
