#include "settings/LogRetentionUnit.h"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

namespace portello {

namespace {

// The date of a daily log's name ("20261215.LOG"), or nothing for another file.
std::optional<std::chrono::local_days> DateOfLog(const std::string& name) {
    if (name.size() != 12 || name.compare(8, 4, ".LOG") != 0) return std::nullopt;
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        digits[i] = name[i] - '0';
    }
    const std::chrono::year_month_day date{
        std::chrono::year(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]),
        std::chrono::month(static_cast<unsigned>(digits[4] * 10 + digits[5])),
        std::chrono::day(static_cast<unsigned>(digits[6] * 10 + digits[7]))};
    if (!date.ok()) return std::nullopt;
    return std::chrono::local_days(date);
}

}  // namespace

std::vector<std::filesystem::path> PruneDailyLogs(const std::filesystem::path& folder, TDateTime today,
                                                  int32_t keepDays, const std::filesystem::path& inUse) {
    std::vector<std::filesystem::path> deleted;
    if (keepDays <= 0) return deleted;
    const auto oldestKept = std::chrono::floor<std::chrono::days>(today) - std::chrono::days(keepDays - 1);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& file = it->path();
        const auto date = DateOfLog(file.filename().string());
        if (!date || *date >= oldestKept || file == inUse) continue;
        std::error_code removeError;
        if (it->is_regular_file(removeError) && std::filesystem::remove(file, removeError)) deleted.push_back(file);
    }
    return deleted;
}

}  // namespace portello
