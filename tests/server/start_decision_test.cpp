// What portello decides before anything starts: --help and --version answer and
// end, an argument it does not take is a usage error, the program folder comes
// from PORTELLO_HOME, the service's state folder or the user's (never the
// program's own folder), and each settings fault refuses a start without a
// window with status 78 and a line naming the file, the key and what is wrong,
// while a start with a window goes on with the faults to show.
#include <gtest/gtest.h>

#include <map>

#include "app/SettingsCheckUnit.h"
#include "app/StartDecisionUnit.h"
#include "ServerTestSupport.h"
#include "cli/project_version.h"

namespace portello::test {
namespace {

using Variables = std::map<std::string, std::string>;

TEnvironment Environment(Variables variables) {
    return [variables = std::move(variables)](const std::string& name) {
        auto found = variables.find(name);
        return found == variables.end() ? std::string() : found->second;
    };
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(StartDecisionTest, HelpVersionAndUsageErrorsEndBeforeAnythingStarts) {
    TempFolder folder;  // stays empty: neither answer looks at the settings
    const TEnvironment environment = Environment({{"PORTELLO_HOME", folder.Path().string()}});
    for (const char* help : {"--help", "-h"}) {
        TStartDecision decision = DecideStart({help}, environment, false);
        EXPECT_EQ(decision.Action, TStartAction::Help);
        EXPECT_EQ(decision.ExitStatus, 0);
        EXPECT_NE(decision.Output.find("--check"), std::string::npos) << decision.Output;
        EXPECT_NE(decision.Output.find("PORTELLO_HOME"), std::string::npos) << decision.Output;
    }
    TStartDecision version = DecideStart({"--version"}, environment, true);
    EXPECT_EQ(version.Action, TStartAction::Version);
    EXPECT_EQ(version.Output, std::string("portello ") + VANTREL_VERSION + "\n");
    TStartDecision unknown = DecideStart({"--listen", "9000"}, environment, false);
    EXPECT_EQ(unknown.Action, TStartAction::Refuse);
    EXPECT_EQ(unknown.ExitStatus, UsageStatus);
    ASSERT_EQ(unknown.Errors.size(), 1u);
    EXPECT_NE(unknown.Errors[0].find("--listen"), std::string::npos) << unknown.Errors[0];
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST(StartDecisionTest, TheProgramFolderIsNeverTheProgramsOwn) {
    struct Case {
        Variables variables;
        std::string folder;  // "" : none
    };
    const Case cases[] = {
        {{{"PORTELLO_HOME", "/srv/desk"}, {"STATE_DIRECTORY", "/var/lib/portello"}, {"HOME", "/home/u"}}, "/srv/desk"},
        {{{"STATE_DIRECTORY", "/var/lib/portello:/var/lib/other"}, {"HOME", "/home/u"}}, "/var/lib/portello"},
        {{{"XDG_STATE_HOME", "/home/u/state"}, {"HOME", "/home/u"}}, "/home/u/state/portello"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/state/portello"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(ProgramFolder(Environment(c.variables)), fs::path(c.folder));
    }
}

TEST(StartDecisionTest, AFolderThatCannotBeUsedRefusesWithStatus73) {
    TempFolder folder;
    WriteFile(folder / "file", "");
    for (const Variables& variables : {Variables{{"PORTELLO_HOME", (folder / "missing").string()}},
                                       Variables{{"PORTELLO_HOME", (folder / "file").string()}}, Variables{}}) {
        TStartDecision decision = DecideStart({}, Environment(variables), false);
        EXPECT_EQ(decision.Action, TStartAction::Refuse);
        EXPECT_EQ(decision.ExitStatus, FolderStatus);
        EXPECT_EQ(decision.Errors.size(), 1u) << Joined(decision.Errors);
    }
}

TEST(StartDecisionTest, TheUsersStateFolderIsMadeWhenMissing) {
    TempFolder home;
    TStartDecision decision = DecideStart({}, Environment({{"HOME", home.Path().string()}}), true);
    EXPECT_EQ(decision.Folder, home.Path() / ".local" / "state" / "portello");
    EXPECT_TRUE(fs::is_directory(decision.Folder));
}

// A program folder whose settings are whole: Option.ini naming Zarimo.ini,
// devices and site files of the test's own (absent: the defaults).
class SettingsFaults : public ::testing::Test {
protected:
    void SetUp() override { Whole(); }
    void Whole() {
        for (const char* name : {"Zarimo.ini", "Option.ini", "devices.ini", "site.ini"}) fs::remove_all(folder_ / name);
        fs::copy_file(InstallFile("Zarimo.ini"), folder_ / "Zarimo.ini");
        WriteOption("RecordStore=\r\n");
    }
    void WriteOption(const std::string& extra) {
        WriteFile(folder_ / "Option.ini", "[DoorlockOption]\r\nConfigFilePath=" + (folder_ / "Zarimo.ini").string() +
                                              "\r\n" + extra + "[SysOption]\r\nAllowedClients=127.0.0.1\r\n");
    }
    TEnvironment Env(Variables more = {}) const {
        more["PORTELLO_HOME"] = folder_.Path().string();
        more.emplace("VANTREL_DEVICES_FILE", (folder_ / "devices.ini").string());
        more.emplace("VANTREL_SITE_FILE", (folder_ / "site.ini").string());
        return Environment(more);
    }
    TStartDecision Decide(bool withWindow = false, Variables more = {}) const {
        return DecideStart({}, Env(std::move(more)), withWindow);
    }
    TempFolder folder_;
};

TEST_F(SettingsFaults, WholeSettingsRun) {
    TStartDecision decision = Decide();
    EXPECT_EQ(decision.Action, TStartAction::Run) << Joined(decision.Errors);
    EXPECT_EQ(decision.Folder, folder_.Path());
    EXPECT_TRUE(decision.Faults.empty());
}

TEST_F(SettingsFaults, EachFaultRefusesAServiceStartWithStatus78AndALineThatNamesIt) {
    const std::string option = (folder_ / "Option.ini").string();
    const std::string zarimo = (folder_ / "Zarimo.ini").string();
    const std::string devices = (folder_ / "devices.ini").string();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Variables variables;
        std::vector<std::string> named;  // texts the error line holds
        std::string hidden = {};          // a text it must not hold
    };
    const Case cases[] = {
        {"Option.ini missing", [&] { fs::remove(option); }, {}, {option + " is missing"}},
        {"Option.ini no regular file",
         [&] {
             fs::remove(option);
             fs::create_directory(option);
         },
         {},
         {option + " cannot be read: not a regular file"}},
        {"Option.ini not parseable", [&] { WriteFile(option, "[DoorlockOption]\r\nConfigFilePath\r\n"); }, {},
         {option, "line 2 is neither a [section], a key=value line nor a comment"}},
        {"RecordStore unknown", [&] { WriteOption("RecordStore=mysql: host=db password=Secret1\r\n"); }, {},
         {option + ": [DoorlockOption] RecordStore names no known store (\"mysql...\")"}, "Secret1"},
        {"RecordStore a path", [&] { WriteOption("RecordStore=/var/lib/portello/Client.db\r\n"); }, {},
         {"[DoorlockOption] RecordStore names no known store"}},
        {"ConfigFilePath empty", [&] { WriteFile(option, "[DoorlockOption]\r\nConfigFilePath=\r\n"); }, {},
         {option + ": [DoorlockOption] ConfigFilePath is empty"}},
        {"Zarimo.ini missing", [&] { fs::remove(zarimo); }, {},
         {option + ": [DoorlockOption] ConfigFilePath names " + zarimo + ", which is missing"}},
        {"Zarimo.ini no regular file",
         [&] {
             fs::remove(zarimo);
             fs::create_directory(zarimo);
         },
         {},
         {"names " + zarimo + ", which cannot be read: not a regular file"}},
        {"Backend typo in the devices file", [&] { WriteFile(devices, "[Devices]\nBackend=simulate\n"); }, {},
         {"[Devices] Backend in " + devices + " is \"simulate\""}},
        {"Backend typo in the variable", [] {}, {{"VANTREL_BACKEND", "simulate"}},
         {"VANTREL_BACKEND is \"simulate\""}},
        {"devices file no regular file", [&] { fs::create_directory(devices); }, {},
         {"the devices file " + devices + ": not a regular file"}},
        {"devices file not parseable", [&] { WriteFile(devices, "[Devices]\nBackend simulated\n"); }, {},
         {devices, "line 2 is neither"}},
        {"site file not parseable", [&] { WriteFile(folder_ / "site.ini", "[Site]\nKeyMask 0x47\n"); }, {},
         {(folder_ / "site.ini").string() + " is no settings file: line 2", "wrong site constants"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Whole();
        c.arrange();
        TStartDecision decision = Decide(false, c.variables);
        EXPECT_EQ(decision.Action, TStartAction::Refuse);
        EXPECT_EQ(decision.ExitStatus, 78);
        ASSERT_EQ(decision.Errors.size(), 1u) << Joined(decision.Errors);
        for (const std::string& text : c.named) EXPECT_NE(decision.Errors[0].find(text), std::string::npos) << decision.Errors[0];
        if (!c.hidden.empty()) {
            EXPECT_EQ(decision.Errors[0].find(c.hidden), std::string::npos) << decision.Errors[0];
        }
        // With a window the same fault is there to be shown, and the program runs.
        TStartDecision windowed = Decide(true, c.variables);
        EXPECT_EQ(windowed.Action, TStartAction::Run);
        ASSERT_EQ(windowed.Faults.size(), 1u);
        EXPECT_EQ(windowed.Faults[0].what(), decision.Errors[0]);
    }
}

TEST_F(SettingsFaults, EveryFaultHasALineOfItsOwn) {
    WriteOption("RecordStore=sqlite:Client.db\r\n");
    fs::remove(folder_ / "Zarimo.ini");
    TStartDecision decision = Decide(false, {{"VANTREL_BACKEND", "simulate"}});
    EXPECT_EQ(decision.ExitStatus, 78);
    EXPECT_EQ(decision.Errors.size(), 3u) << Joined(decision.Errors);
}

TEST(StartDecisionTest, AFaultFoundLaterRefusesTheSameWay) {
    TStartDecision decision = RefusalFor(TSettingsFault("/var/lib/portello/Outbox.dat", "", "cannot be read: Permission denied"));
    EXPECT_EQ(decision.Action, TStartAction::Refuse);
    EXPECT_EQ(decision.ExitStatus, 78);
    EXPECT_EQ(decision.Errors, std::vector<std::string>{"/var/lib/portello/Outbox.dat cannot be read: Permission denied"});
}

TEST_F(SettingsFaults, WarningsSayWhatIsInsecureOnceEach) {
    auto warnings = [&] { return Joined(SettingsWarnings(TProgramFiles{folder_.Path()}, Env())); };
    // The sample Zarimo.ini, no site file, only this machine admitted.
    std::string said = warnings();
    EXPECT_NE(said.find("site constants are the built-in defaults (" + (folder_ / "site.ini").string()), std::string::npos) << said;
    EXPECT_NE(said.find("[SystemInfo] Pass is the sample's default"), std::string::npos) << said;
    EXPECT_EQ(said.find("AllowedClients"), std::string::npos) << said;
    // A site of its own, a password of its own, and every address admitted.
    WriteFile(folder_ / "site.ini", "[Site]\nKeyMask=0x11\n");
    WriteFile(folder_ / "Zarimo.ini", "[Config]\nLockType=4\n[SystemInfo]\nPass=0A1B2C3D\n");
    WriteFile(folder_ / "Option.ini", "[DoorlockOption]\nConfigFilePath=" + (folder_ / "Zarimo.ini").string() + "\n");
    said = warnings();
    EXPECT_EQ(said, (folder_ / "Option.ini").string() +
                        ": [SysOption] AllowedClients is empty: requests are taken from every address\n");
    // A site file whose only value is out of range keeps the defaults: still the built-in ones.
    WriteFile(folder_ / "site.ini", "[Site]\nKeyRotation=9\n");
    EXPECT_NE(warnings().find("built-in defaults"), std::string::npos);
}

}  // namespace
}  // namespace portello::test
