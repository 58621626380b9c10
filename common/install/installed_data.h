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

// <prefix>/libexec/<package>, the installed helper programs of a package, for the
// running executable's prefix.
std::filesystem::path InstalledHelperFolder(std::string_view package);

// Whether the running executable lies in buildFolder: a program run from its
// build tree, where the source and build paths compiled into it hold. An
// installed copy (packages, cmake --install, a staging root) answers false.
bool RunsFromBuildFolder(const std::filesystem::path& buildFolder);

// The tools that start Portello find the installation's programs and scripts the
// same way. When the running program is the one in its build folder, the build
// tree's file (a path compiled in) is used. Otherwise a helper (a script of the
// package, such as prepare-program-folder) is taken from beside the program when
// it lies there, else from InstalledHelperFolder(package); another program of the
// installation is the one beside the running program.
std::filesystem::path HelperProgram(const std::filesystem::path& buildFolder,
                                    const std::filesystem::path& buildTreeFile, std::string_view package,
                                    std::string_view name);
std::filesystem::path SiblingProgram(const std::filesystem::path& buildFolder,
                                     const std::filesystem::path& buildTreeFile, std::string_view name);

// programFolder/relative when it exists; otherwise InstalledDataFolder(program)/relative
// when that exists; otherwise programFolder/relative (missing: the caller's
// defaults apply, as they always did for a missing file).
std::filesystem::path ProgramOrInstalledFile(const std::filesystem::path& programFolder,
                                             const std::filesystem::path& relative, std::string_view program);

}  // namespace vt
