#include "OptionUnit.h"

#include "SettingsIni.h"

namespace portello {

void TOption::Load() { ConfigFilePath = TSettingsIni(FileName).ReadText("DoorlockOption", "ConfigFilePath", ""); }

void TOption::Save() const { TSettingsIni(FileName).WriteText("DoorlockOption", "ConfigFilePath", ConfigFilePath); }

}  // namespace portello
