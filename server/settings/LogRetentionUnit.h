// How long the daily logs stay: they hold every request, guest names included,
// so they are personal data kept no longer than needed. [SysOption] KeepLogDays
// of Option.ini says how many days' logs are kept, today's included; older
// "yyyymmdd.LOG" files of the folder are deleted at start and whenever the day
// changes. The log the running program writes to is never deleted, whatever its
// date. 0 or less keeps every log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "values/LocalDateTime.h"

namespace portello {

// Deletes the daily logs of folder dated before the last keepDays days up to
// today, except inUse. Answers the files deleted (a file that cannot be deleted
// stays, and is tried again next time).
std::vector<std::filesystem::path> PruneDailyLogs(const std::filesystem::path& folder, TDateTime today,
                                                  int32_t keepDays, const std::filesystem::path& inUse);

}  // namespace portello
