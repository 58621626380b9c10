// TSysOption: the administrator password, the listener ports and limits, and the
// options of the door-lock interface, kept in Option.ini beside the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings/ListenerLimits.h"

namespace portello {

class TSysOption {
public:
    // The password in force when Option.ini has none.
    static constexpr std::string_view DefaultPassword = "qintaw";

    explicit TSysOption(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

    // Reads all nine keys and the listener's limits; a missing file, a missing
    // key or an unusable number gives the key's default, silently.
    void Load();

    // Writes the nine keys one by one: Password, DoorlockPortNo, PolicePortNo,
    // MemberPortNo, ScanPortNo in [SysOption], then DelayMinutes, DelayMinutes2,
    // UseNativeDoorlockDb, SaveDoorlockRecord in [DoorlockOption]; the listener's
    // limits are edited in the file only and left as they are. A password still
    // in clear is hashed first. Throws TIniWriteError ("Unable to write to" and the
    // file name) at the first key that cannot be written; later keys are not written.
    void Save();

    // Whether the entered text is the administrator password (exact comparison;
    // the caller trims the input).
    bool CheckPassword(std::string_view entered) const;
    // Makes text the administrator password at once (stored hashed); Save writes it.
    void SetPassword(std::string_view text);

    int32_t DoorlockPortNo = 8886;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
    int32_t PolicePortNo = 8885;
    int32_t MemberPortNo = 8883;
    int32_t ScanPortNo = 8881;  // kept and saved; nothing uses it
    const std::filesystem::path FileName;  // full path of Option.ini
    // The password as stored: a hash (see AdministratorPassword.h), or a clear
    // text read from an earlier installation's file or the built-in default.
    std::string Password{DefaultPassword};
    int32_t DelayMinutes = 0;   // taken off the card's start time
    int32_t DelayMinutes2 = 0;  // added to the card's end time
    TListenerLimits Listener;   // read at start-up, for the listener's next start
};

}  // namespace portello
