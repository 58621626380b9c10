// Where a program finds its read-only data (result texts, sample settings,
// schema): beside the program first — a program folder as the programs have
// always had — and otherwise in the installed data folder <prefix>/share/<program>.
// That folder is found from the program file's own place, so an installation
// unpacked elsewhere as a whole (a staging root) finds its data too.
#pragma once

#include <filesystem>
#include <string_view>

namespace vt {

// <prefix>/share/<program>, for the running executable's prefix.
std::filesystem::path InstalledDataFolder(std::string_view program);

// programFolder/relative when it exists; otherwise InstalledDataFolder(program)/relative
// when that exists; otherwise programFolder/relative (missing: the caller's
// defaults apply, as they always did for a missing file).
std::filesystem::path ProgramOrInstalledFile(const std::filesystem::path& programFolder,
                                             const std::filesystem::path& relative, std::string_view program);

}  // namespace vt
