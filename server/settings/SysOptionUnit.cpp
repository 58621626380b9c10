#include "settings/SysOptionUnit.h"

#include "settings/AdministratorPassword.h"
#include "settings/SettingsIni.h"

namespace portello {

namespace {
constexpr std::string_view kSys = "SysOption";
constexpr std::string_view kDoorlock = "DoorlockOption";
}  // namespace

void TSysOption::Load() {
    TSettingsIni ini(FileName);
    Password = ini.ReadText(kSys, "Password", DefaultPassword);
    DoorlockPortNo = ini.ReadInteger(kSys, "DoorlockPortNo", 8886);
    PolicePortNo = ini.ReadInteger(kSys, "PolicePortNo", 8885);
    MemberPortNo = ini.ReadInteger(kSys, "MemberPortNo", 8883);
    ScanPortNo = ini.ReadInteger(kSys, "ScanPortNo", 8881);
    DelayMinutes = ini.ReadInteger(kDoorlock, "DelayMinutes", 0);
    DelayMinutes2 = ini.ReadInteger(kDoorlock, "DelayMinutes2", 0);
    UseNativeDoorlockDb = ini.ReadBool(kDoorlock, "UseNativeDoorlockDb", false);
    SaveDoorlockRecord = ini.ReadBool(kDoorlock, "SaveDoorlockRecord", false);
    Listener = TListenerLimits::Read(ini);
}

void TSysOption::Save() {
    if (!IsPasswordHash(Password)) Password = HashPassword(Password);
    TSettingsIni ini(FileName);
    ini.WriteText(kSys, "Password", Password);
    ini.WriteInteger(kSys, "DoorlockPortNo", DoorlockPortNo);
    ini.WriteInteger(kSys, "PolicePortNo", PolicePortNo);
    ini.WriteInteger(kSys, "MemberPortNo", MemberPortNo);
    ini.WriteInteger(kSys, "ScanPortNo", ScanPortNo);
    ini.WriteInteger(kDoorlock, "DelayMinutes", DelayMinutes);
    ini.WriteInteger(kDoorlock, "DelayMinutes2", DelayMinutes2);
    ini.WriteBool(kDoorlock, "UseNativeDoorlockDb", UseNativeDoorlockDb);
    ini.WriteBool(kDoorlock, "SaveDoorlockRecord", SaveDoorlockRecord);
}

bool TSysOption::CheckPassword(std::string_view entered) const { return PasswordMatches(Password, entered); }

void TSysOption::SetPassword(std::string_view text) { Password = HashPassword(text); }

}  // namespace portello
