// Portello's program folder: Option.ini, the daily logs, the record store
// (Client.db) and Db/EncodeMsg.ini live there. It is, first found:
//   1. the folder the environment variable PORTELLO_HOME names;
//   2. the service's state folder, which the service manager names in
//      STATE_DIRECTORY (StateDirectory= of the unit: /var/lib/portello);
//   3. the user's state folder: $XDG_STATE_HOME/portello, else
//      $HOME/.local/state/portello.
// Never the folder of the program file: an installed program lies in /usr/bin.
// The result texts, which the program only reads, come from the installed data
// folder when the program folder has none (an installed service keeps only its
// own state there).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "values/LocalDateTime.h"

namespace portello {

// The value of an environment variable; empty when it is not set. Passed in so
// that the choices made from the environment can be tried without changing it.
using TEnvironment = std::function<std::string(const std::string& name)>;
// The process's environment.
TEnvironment ProcessEnvironment();

// The program folder the environment names (absolute); empty when none of the
// three is there (neither PORTELLO_HOME, STATE_DIRECTORY nor HOME is set).
std::filesystem::path ProgramFolder(const TEnvironment& environment = ProcessEnvironment());
// Whether the folder comes from the user's state folder (3 above), which the
// program makes when it is missing.
bool IsUserStateFolder(const TEnvironment& environment);

// Why the folder cannot hold the settings, the log and the records ("it does not
// exist", "Permission denied"); empty when it can.
std::string ProgramFolderProblem(const std::filesystem::path& folder);

struct TProgramFiles {
    std::filesystem::path Folder;

    std::filesystem::path OptionIni() const { return Folder / "Option.ini"; }
    std::filesystem::path Database() const { return Folder / "Client.db"; }
    // Record store writes waiting for the database (StoreOutbox.h).
    std::filesystem::path Outbox() const { return Folder / "Outbox.dat"; }
    // The HTTPS API's bearer tokens, hashed (ApiTokensUnit.h).
    static constexpr const char* ApiTokensName = "ApiTokens.txt";
    std::filesystem::path ApiTokens() const { return Folder / ApiTokensName; }
    std::filesystem::path EncodeMsgIni() const;
    // The log of a run started at the given time.
    std::filesystem::path LogFile(TDateTime start) const;
};

}  // namespace portello
