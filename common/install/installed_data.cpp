#include "install/installed_data.h"

namespace vt {

std::filesystem::path InstalledDataFolder(std::string_view program) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // VANTREL_BIN_TO_DATA: the data folder relative to the program folder ("../share").
    return (executable.parent_path() / VANTREL_BIN_TO_DATA / program).lexically_normal();
}

std::filesystem::path InstalledHelperFolder(std::string_view package) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // VANTREL_BIN_TO_LIBEXEC: the helper folder relative to the program folder ("../libexec").
    return (executable.parent_path() / VANTREL_BIN_TO_LIBEXEC / package).lexically_normal();
}

bool RunsFromBuildFolder(const std::filesystem::path& buildFolder) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return false;
    return std::filesystem::equivalent(executable.parent_path(), buildFolder, error) && !error;
}

namespace {

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

}  // namespace

std::filesystem::path HelperProgram(const std::filesystem::path& buildFolder,
                                    const std::filesystem::path& buildTreeFile, std::string_view package,
                                    std::string_view name) {
    if (RunsFromBuildFolder(buildFolder)) return buildTreeFile;
    std::error_code error;
    const std::filesystem::path beside = ProgramFolder() / name;
    if (std::filesystem::exists(beside, error)) return beside;
    return InstalledHelperFolder(package) / name;
}

std::filesystem::path SiblingProgram(const std::filesystem::path& buildFolder,
                                     const std::filesystem::path& buildTreeFile, std::string_view name) {
    if (RunsFromBuildFolder(buildFolder)) return buildTreeFile;
    return ProgramFolder() / name;
}

std::filesystem::path ProgramOrInstalledFile(const std::filesystem::path& programFolder,
                                             const std::filesystem::path& relative, std::string_view program) {
    std::error_code error;
    const std::filesystem::path beside = programFolder / relative;
    if (std::filesystem::exists(beside, error)) return beside;
    const std::filesystem::path installed = InstalledDataFolder(program);
    if (!installed.empty() && std::filesystem::exists(installed / relative, error)) return installed / relative;
    return beside;
}

}  // namespace vt
