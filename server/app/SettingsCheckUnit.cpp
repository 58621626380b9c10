#include "app/SettingsCheckUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backend/backend_setting.h"
#include "cards/site_constants.h"
#include "ini/ini_file.h"
#include "net/AllowedClients.h"
#include "posix/file_descriptor.h"
#include "session/zarimo_settings.h"
#include "settings/OptionUnit.h"
#include "store/StoreLocation.h"

namespace portello {

namespace {

// Why a settings file cannot be used ("is missing", "cannot be read: Permission
// denied", "is no settings file: line 3 ..."); empty when it can.
std::string FileProblem(const std::filesystem::path& file) {
    const vt::ini::IniReading reading(file);
    switch (reading.state()) {
        case vt::ini::FileState::Read: break;
        case vt::ini::FileState::Missing: return "is missing";
        case vt::ini::FileState::Unreadable: {
            // The reason in the system's words (the reading keeps none).
            vt::FileDescriptor probe(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
            return std::string("cannot be read: ") + (probe.IsOpen() ? "read error" : std::strerror(errno));
        }
        default: return "cannot be read: " + std::string(vt::ini::describe(reading.state()));
    }
    if (!reading.text().problem().empty()) return "is no settings file: " + reading.text().problem();
    return {};
}

// The first word of a setting, enough to recognise it, never its keywords (a
// database password may follow).
std::string FirstWord(const std::string& text) {
    std::size_t end = text.find_first_of(": \t");
    return text.substr(0, std::min<std::size_t>(end == std::string::npos ? text.size() : end, 24));
}

std::string TechnologyName(int16_t code) {
    switch (code) {
        case 2: return "SLE4442 cards";
        case 3: return "T5557 cards";
        case 5: return "Mifare Classic cards";
        default: return "no card technology (LockType " + std::to_string(code - 1) + ")";
    }
}

}  // namespace

std::filesystem::path SiteFileIn(const TEnvironment& environment) {
    const std::string named = environment(vt::kSiteFileVariable);
    return named.empty() ? std::filesystem::path(vt::kDefaultSiteFile) : std::filesystem::path(named);
}

std::filesystem::path DevicesFileIn(const TEnvironment& environment) {
    const std::string named = environment(vt::dev::kDevicesFileVariable);
    return named.empty() ? std::filesystem::path(vt::dev::kDefaultDevicesFile) : std::filesystem::path(named);
}

std::string DescribeLockSettings(const std::filesystem::path& zarimoIni) {
    const vt::zarimo::SettingsFile settings(zarimoIni);
    return TechnologyName(settings.technology()) + ", encoder on port " + std::to_string(settings.port());
}

std::vector<TSettingsFault> CheckSettings(const TProgramFiles& files, const TEnvironment& environment) {
    std::vector<TSettingsFault> faults;
    if (std::string problem = FileProblem(files.OptionIni()); !problem.empty()) {
        // The keys below would all be defaults: nothing more to say about them.
        faults.emplace_back(files.OptionIni(), "", problem);
    } else {
        TOption option(files.OptionIni());
        option.Load();
        const std::string configKey = "[DoorlockOption] ConfigFilePath";
        if (option.ConfigFilePath.empty()) {
            faults.emplace_back(files.OptionIni(), configKey, "is empty: it names the lock system's Zarimo.ini");
        } else if (std::string problem = FileProblem(option.ConfigFilePath); !problem.empty()) {
            faults.emplace_back(files.OptionIni(), configKey,
                                "names " + option.ConfigFilePath + ", which " + problem);
        }
        if (TStoreLocation::FromSetting(option.RecordStore).Engine == TStoreLocation::TEngine::Unknown)
            faults.emplace_back(files.OptionIni(), "[DoorlockOption] RecordStore",
                                "names no known store (\"" + FirstWord(option.RecordStore) +
                                    "...\"): leave it empty for Client.db, or write \"postgresql:\" and "
                                    "the server's keywords");
    }
    const vt::dev::BackendChoice backend =
        vt::dev::ReadBackendChoice(environment(vt::dev::kBackendVariable), DevicesFileIn(environment));
    if (!backend.kind) faults.emplace_back(std::filesystem::path(), "", backend.error);
    const std::filesystem::path site = SiteFileIn(environment);
    if (std::string problem = FileProblem(site); !problem.empty() && problem != "is missing")
        faults.emplace_back(site, "", problem + " (cards would be written with the wrong site constants)");
    return faults;
}

std::vector<std::string> SettingsWarnings(const TProgramFiles& files, const TEnvironment& environment) {
    std::vector<std::string> warnings;
    const std::filesystem::path site = SiteFileIn(environment);
    if (vt::LoadSiteConstants(site) == vt::DefaultSiteConstants())
        warnings.push_back("the site constants are the built-in defaults (" + site.string() +
                           " sets none of its own): every installation that leaves them so reads and writes "
                           "this hotel's cards");
    TOption option(files.OptionIni());
    option.Load();
    if (!option.ConfigFilePath.empty() && vt::ini::probe(option.ConfigFilePath) == vt::ini::FileState::Read) {
        const vt::zarimo::SettingsFile zarimo(option.ConfigFilePath);
        if (zarimo.password() == vt::zarimo::PasswordFromPass(vt::zarimo::kDefaultPass))
            warnings.push_back(option.ConfigFilePath + ": [SystemInfo] Pass is the sample's default system "
                               "password: set the hotel's own");
    }
    if (TAllowedClients::Load(files.OptionIni().string()).AdmitsEverybody())
        warnings.push_back(files.OptionIni().string() +
                           ": [SysOption] AllowedClients is empty: requests are taken from every address");
    return warnings;
}

}  // namespace portello
