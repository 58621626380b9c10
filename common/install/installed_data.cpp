#include "install/installed_data.h"

namespace vt {

std::filesystem::path InstalledDataFolder(std::string_view program) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // VANTREL_BIN_TO_DATA: the data folder relative to the program folder ("../share").
    return (executable.parent_path() / VANTREL_BIN_TO_DATA / program).lexically_normal();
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
