#include "settings/HttpApiSettingsUnit.h"

#include <algorithm>

#include "settings/SettingsIni.h"

namespace portello {

THttpApiSettings THttpApiSettings::Load(const std::filesystem::path& optionIni) {
    TSettingsIni ini(optionIni);
    THttpApiSettings settings;
    const std::filesystem::path folder = optionIni.parent_path();
    auto file = [&](std::string_view key) -> std::filesystem::path {
        std::string name = ini.ReadText("HttpApi", key, "");
        return name.empty() ? std::filesystem::path{} : folder / name;  // an absolute name stays as it is
    };
    settings.Port = ini.ReadInteger("HttpApi", "Port", 0);
    settings.Address = ini.ReadText("HttpApi", "Address", "");
    settings.Certificate = file("Certificate");
    settings.PrivateKey = file("PrivateKey");
    settings.IdempotencyHours = std::max(1, ini.ReadInteger("HttpApi", "IdempotencyHours", 24));
    return settings;
}

}  // namespace portello
