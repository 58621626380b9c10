// Option.ini through TOption and TSysOption: defaults, conversions, saving, and
// the administrator password kept hashed.
#include <gtest/gtest.h>

#include "settings/AdministratorPassword.h"
#include "settings/OptionUnit.h"
#include "ServerTestSupport.h"
#include "settings/SettingsIni.h"
#include "settings/SysOptionUnit.h"
#include "ini/ini_file.h"

namespace portello::test {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    TempFolder folder_;
    fs::path ini_ = folder_ / "Option.ini";
};

TEST_F(SettingsTest, MissingFileGivesEveryDefault) {
    TSysOption sys(ini_);
    sys.Load();
    TOption option(ini_);
    option.Load();
    EXPECT_EQ(sys.DoorlockPortNo, 8886);
    EXPECT_EQ(sys.PolicePortNo, 8885);
    EXPECT_EQ(sys.MemberPortNo, 8883);
    EXPECT_EQ(sys.ScanPortNo, 8881);
    EXPECT_EQ(sys.DelayMinutes, 0);
    EXPECT_EQ(sys.DelayMinutes2, 0);
    EXPECT_FALSE(sys.UseNativeDoorlockDb);
    EXPECT_FALSE(sys.SaveDoorlockRecord);
    EXPECT_TRUE(sys.CheckPassword("qintaw"));
    EXPECT_EQ(option.ConfigFilePath, "");
    EXPECT_FALSE(fs::exists(ini_)) << "loading must not create the file";
}

TEST_F(SettingsTest, NumbersAndBooleansConvertAsWritten) {
    struct Case {
        const char* key;
        const char* text;
        int32_t expected;
    };
    // DoorlockPortNo defaults to 8886, DelayMinutes to 0, the booleans to 0.
    const Case cases[] = {
        {"DoorlockPortNo", "0x22B6", 8886}, {"DoorlockPortNo", "0X22b6", 8886}, {"DoorlockPortNo", "$22B6", 8886},
        {"DoorlockPortNo", "9000", 9000},   {"DoorlockPortNo", "abc", 8886},    {"DoorlockPortNo", "90 00", 8886},
        {"DoorlockPortNo", "", 8886},       {"DoorlockPortNo", "0x", 8886},     {"DoorlockPortNo", "99999999999", 8886},
        {"DelayMinutes", "-5", -5},         {"DelayMinutes", "+15", 15},        {"DelayMinutes", "-$10", -16},
        {"UseNativeDoorlockDb", "2", 1},    {"UseNativeDoorlockDb", "yes", 0},  {"UseNativeDoorlockDb", "0x0", 0},
        {"UseNativeDoorlockDb", "-1", 1},
    };
    for (const Case& c : cases) {
        std::string section = std::string(c.key) == "DoorlockPortNo" ? "SysOption" : "DoorlockOption";
        WriteFile(ini_, "[" + section + "]\r\n" + c.key + "=" + c.text + "\r\n");
        TSysOption sys(ini_);
        sys.Load();
        int32_t got = std::string(c.key) == "DoorlockPortNo" ? sys.DoorlockPortNo
                      : std::string(c.key) == "DelayMinutes"  ? sys.DelayMinutes
                                                              : int32_t{sys.UseNativeDoorlockDb};
        EXPECT_EQ(got, c.expected) << c.key << "=" << c.text;
    }
}

TEST_F(SettingsTest, ListenerLimitsTakeTheirDefaultOutsideTheirRange) {
    TSysOption missing(ini_);
    missing.Load();
    EXPECT_EQ(missing.Listener.RequestTimeoutSeconds, 10);
    EXPECT_EQ(missing.Listener.KeepAliveIdleSeconds, 30);
    EXPECT_EQ(missing.Listener.KeepAliveIntervalSeconds, 10);
    EXPECT_EQ(missing.Listener.KeepAliveCount, 3);
    EXPECT_EQ(missing.Listener.MaxConnections, 1000);

    struct Case {
        const char* key;
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"RequestTimeoutSeconds", "3", 3},      {"RequestTimeoutSeconds", "0", 0},  // 0: no deadline
        {"RequestTimeoutSeconds", "-1", 10},    {"RequestTimeoutSeconds", "soon", 10},
        {"KeepAliveIdleSeconds", "0", 0},       {"KeepAliveIdleSeconds", "32768", 30},
        {"KeepAliveIntervalSeconds", "1", 1},   {"KeepAliveIntervalSeconds", "0", 10},
        {"KeepAliveCount", "127", 127},         {"KeepAliveCount", "128", 3},
        {"MaxConnections", "0", 0},             {"MaxConnections", "0x100", 256},
        {"MaxConnections", "-5", 1000},
    };
    for (const Case& c : cases) {
        WriteFile(ini_, std::string("[SysOption]\r\n") + c.key + "=" + c.text + "\r\n");
        TSysOption sys(ini_);
        sys.Load();
        const TListenerLimits& l = sys.Listener;
        const std::string key = c.key;
        const int32_t got = key == "RequestTimeoutSeconds"      ? l.RequestTimeoutSeconds
                            : key == "KeepAliveIdleSeconds"     ? l.KeepAliveIdleSeconds
                            : key == "KeepAliveIntervalSeconds" ? l.KeepAliveIntervalSeconds
                            : key == "KeepAliveCount"           ? l.KeepAliveCount
                                                                : l.MaxConnections;
        EXPECT_EQ(got, c.expected) << c.key << "=" << c.text;
    }
}

TEST_F(SettingsTest, TextsAreCutAt2047Characters) {
    std::string longPath;
    for (int i = 0; i < 3000; ++i) longPath += "门";
    WriteFile(ini_, "[doorlockoption]\nconfigfilepath=" + longPath + "\n");
    TOption option(ini_);
    option.Load();
    std::string expected;
    for (int i = 0; i < 2047; ++i) expected += "门";
    EXPECT_EQ(option.ConfigFilePath, expected);
}

TEST_F(SettingsTest, SaveWritesEveryKeyInOrderAndKeepsTheRest) {
    WriteFile(ini_,
              "[SysOption]\r\nDoorlockPortNo=9000\r\nPolicePortNo=9100\r\n"
              "[DoorlockOption]\r\nConfigFilePath=/opt/lock/Zarimo.ini\r\n; a comment\r\n");
    TSysOption sys(ini_);
    sys.Load();
    sys.DelayMinutes = 30;
    sys.SaveDoorlockRecord = true;
    sys.Save();

    vt::ini::IniFile file(ini_);
    EXPECT_EQ(file.keys("SysOption"),
              (std::vector<std::string>{"DoorlockPortNo", "PolicePortNo", "Password", "MemberPortNo", "ScanPortNo"}));
    EXPECT_EQ(file.keys("DoorlockOption"),
              (std::vector<std::string>{"ConfigFilePath", "DelayMinutes", "DelayMinutes2", "UseNativeDoorlockDb",
                                        "SaveDoorlockRecord"}));
    EXPECT_EQ(file.readString("SysOption", "PolicePortNo", "", 100), "9100");
    EXPECT_EQ(file.readString("SysOption", "DoorlockPortNo", "", 100), "9000");
    EXPECT_EQ(file.readString("SysOption", "MemberPortNo", "", 100), "8883");
    EXPECT_EQ(file.readString("DoorlockOption", "DelayMinutes", "", 100), "30");
    EXPECT_EQ(file.readString("DoorlockOption", "UseNativeDoorlockDb", "", 100), "0");
    EXPECT_EQ(file.readString("DoorlockOption", "SaveDoorlockRecord", "", 100), "1");
    EXPECT_EQ(file.readString("DoorlockOption", "ConfigFilePath", "", 100), "/opt/lock/Zarimo.ini");
    EXPECT_NE(ReadFile(ini_).find("; a comment"), std::string::npos);

    TSysOption again(ini_);
    again.Load();
    EXPECT_EQ(again.DelayMinutes, 30);
    EXPECT_TRUE(again.SaveDoorlockRecord);
    EXPECT_EQ(again.PolicePortNo, 9100);
}

TEST_F(SettingsTest, OptionSaveWritesTheConfigFilePath) {
    TOption option(ini_);
    option.ConfigFilePath = "/srv/锁/Zarimo.ini";
    option.Save();
    TOption again(ini_);
    again.Load();
    EXPECT_EQ(again.ConfigFilePath, "/srv/锁/Zarimo.ini");
}

TEST_F(SettingsTest, SaveThatCannotWriteNamesTheFile) {
    fs::path unwritable = folder_ / "no-such-folder" / "Option.ini";
    TSysOption sys(unwritable);
    try {
        sys.Save();
        FAIL() << "Save did not fail";
    } catch (const TIniWriteError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + unwritable.string());
    }
    TOption option(unwritable);
    EXPECT_THROW(option.Save(), TIniWriteError);
}

TEST_F(SettingsTest, ClearPasswordOfAnEarlierInstallationIsAcceptedThenStoredHashed) {
    WriteFile(ini_, "[SysOption]\r\nPassword=Secret 42\r\n");
    TSysOption sys(ini_);
    sys.Load();
    EXPECT_TRUE(sys.CheckPassword("Secret 42"));
    EXPECT_FALSE(sys.CheckPassword("secret 42"));
    EXPECT_FALSE(sys.CheckPassword("Secret 4"));

    sys.Save();
    std::string stored = vt::ini::IniFile(ini_).readString("SysOption", "Password", "", 2047);
    EXPECT_TRUE(stored.starts_with("$argon2")) << stored;
    EXPECT_EQ(stored.find("Secret"), std::string::npos);

    TSysOption again(ini_);
    again.Load();
    EXPECT_TRUE(again.CheckPassword("Secret 42"));
    EXPECT_FALSE(again.CheckPassword("Secret 43"));
}

TEST_F(SettingsTest, ChangedPasswordIsInForceAtOnceAndAfterTheNextStart) {
    TSysOption sys(ini_);
    sys.Load();
    sys.SetPassword("新密码");
    EXPECT_TRUE(sys.CheckPassword("新密码"));
    EXPECT_FALSE(sys.CheckPassword("qintaw"));
    sys.Save();

    TSysOption again(ini_);
    again.Load();
    EXPECT_TRUE(again.CheckPassword("新密码"));

    again.SetPassword("");  // an empty password is a valid choice
    EXPECT_TRUE(again.CheckPassword(""));
    EXPECT_FALSE(again.CheckPassword(" "));
}

TEST(AdministratorPasswordTest, HashesAreSaltedAndRecognised) {
    std::string first = HashPassword("qintaw"), second = HashPassword("qintaw");
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsPasswordHash(first));
    EXPECT_TRUE(PasswordMatches(second, "qintaw"));
    // Texts that only look like a hash are clear passwords.
    EXPECT_FALSE(IsPasswordHash("$argon2id$nonsense"));
    EXPECT_TRUE(PasswordMatches("$argon2id$nonsense", "$argon2id$nonsense"));
    EXPECT_FALSE(IsPasswordHash("qintaw"));
}

}  // namespace
}  // namespace portello::test
