// Portello's program folder: Option.ini, the daily logs, the record store
// (Client.db) and Db/EncodeMsg.ini live there. It is the folder of the program
// file, unless the environment variable PORTELLO_HOME names another one (the
// program takes no command-line arguments). The result texts, which the program
// only reads, come from the installed data folder when the program folder has
// none (an installed service keeps only its own state there).
#pragma once

#include <filesystem>

#include "values/LocalDateTime.h"

namespace portello {

std::filesystem::path ProgramFolder();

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
