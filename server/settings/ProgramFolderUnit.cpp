#include "settings/ProgramFolderUnit.h"

#include <cstdlib>
#include <system_error>

#include "settings/LogFileUnit.h"
#include "install/installed_data.h"

namespace portello {

std::filesystem::path ProgramFolder() {
    if (const char* home = std::getenv("PORTELLO_HOME"); home && *home) return std::filesystem::absolute(home);
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path();
    return program.parent_path();
}

std::filesystem::path TProgramFiles::EncodeMsgIni() const {
    return vt::ProgramOrInstalledFile(Folder, std::filesystem::path("Db") / "EncodeMsg.ini", "portello");
}

std::filesystem::path TProgramFiles::LogFile(TDateTime start) const { return Folder / DailyLogFileName(start); }

}  // namespace portello
