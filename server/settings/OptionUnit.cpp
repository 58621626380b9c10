#include "settings/OptionUnit.h"

#include "settings/SettingsIni.h"

namespace portello {

void TOption::Load() {
    TSettingsIni ini(FileName);
    ConfigFilePath = ini.ReadText("DoorlockOption", "ConfigFilePath", "");
    RecordStore = ini.ReadText("DoorlockOption", "RecordStore", "");
    StoreLockTimeout = ini.ReadInteger("DoorlockOption", "StoreLockTimeout", DefaultStoreLockTimeout);
    StoreStatementTimeout = ini.ReadInteger("DoorlockOption", "StoreStatementTimeout", DefaultStoreStatementTimeout);
    KeepLogDays = ini.ReadInteger("SysOption", "KeepLogDays", DefaultKeepLogDays);
}

void TOption::Save() const { TSettingsIni(FileName).WriteText("DoorlockOption", "ConfigFilePath", ConfigFilePath); }

}  // namespace portello
