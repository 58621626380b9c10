// TSettingsFault: a setting, or a file the settings name, that Portello cannot
// start with: the file, the key (empty when the file as a whole is at fault) and
// what is wrong. Raised by whatever finds it while the program starts (the check
// of the settings, the opening of the record store's outbox); the start-up
// decision turns it into one error line and the exit status ExitStatus, which
// the service manager does not restart (RestartPreventExitStatus): starting
// again cannot help until someone mends the file.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace portello {

class TSettingsFault : public std::runtime_error {
public:
    // 78, EX_CONFIG of <sysexits.h>: a configuration error.
    static constexpr int ExitStatus = 78;

    TSettingsFault(std::filesystem::path file, std::string key, std::string problem)
        : std::runtime_error(Describe(file, key, problem)),
          File(std::move(file)),
          Key(std::move(key)),
          Problem(std::move(problem)) {}

    const std::filesystem::path File;
    const std::string Key;      // "[Section] Key", or empty
    const std::string Problem;  // "is missing", "names no known store: ..."

private:
    // "<file>: <key> <problem>", "<file> <problem>", or (no file: a setting of the
    // environment, or a problem that names its place itself) "<key> <problem>".
    static std::string Describe(const std::filesystem::path& file, const std::string& key,
                                const std::string& problem) {
        std::string text = file.string();
        if (!key.empty()) text += (text.empty() ? "" : ": ") + key;
        return text + (text.empty() ? "" : " ") + problem;
    }
};

}  // namespace portello
