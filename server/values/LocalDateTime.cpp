#include "values/LocalDateTime.h"

#include <cstdio>

#include "values/Conversions.h"

namespace portello {

using namespace std::chrono;

std::optional<TDateTime> EncodeDateTime(const TDateTimeFields& f) {
    if (f.Year < 1 || f.Year > 9999) return std::nullopt;
    year_month_day ymd{year{f.Year}, month{static_cast<unsigned>(f.Month)}, day{static_cast<unsigned>(f.Day)}};
    if (f.Month < 1 || f.Day < 1 || !ymd.ok()) return std::nullopt;
    if (f.Hour < 0 || f.Hour > 23 || f.Minute < 0 || f.Minute > 59 || f.Second < 0 || f.Second > 59)
        return std::nullopt;
    return local_days{ymd} + hours{f.Hour} + minutes{f.Minute} + seconds{f.Second};
}

TDateTimeFields DecodeDateTime(TDateTime value) {
    local_days days = floor<std::chrono::days>(value);
    year_month_day ymd{days};
    hh_mm_ss hms{value - days};
    return {static_cast<int>(ymd.year()),           static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
}

TDateTime AddMinutes(TDateTime value, int minutesToAdd) { return value + minutes{minutesToAdd}; }

std::string FormatDateTime(TDateTime value) {
    TDateTimeFields f = DecodeDateTime(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.Year, f.Month, f.Day, f.Hour, f.Minute,
                  f.Second);
    return text;
}

std::string FormatDateCompact(TDateTime value) {
    TDateTimeFields f = DecodeDateTime(value);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", f.Year, f.Month, f.Day);
    return text;
}

namespace {

// Up to three numbers separated by one character: the first of minFirst to
// maxFirst digits, the others of one or two. Fills out[] and answers how many
// there were (0 on any fault).
std::size_t SplitNumbers(std::string_view text, char separator, int out[3], std::size_t minFirst,
                         std::size_t maxFirst) {
    std::size_t count = 0;
    while (count < 3) {
        std::size_t end = text.find(separator);
        std::string_view part = text.substr(0, end);
        std::size_t least = count == 0 ? minFirst : 1, most = count == 0 ? maxFirst : 2;
        if (part.size() < least || part.size() > most) return 0;
        for (char c : part)
            if (c < '0' || c > '9') return 0;
        out[count++] = *ParseDecimal(part);
        if (end == std::string_view::npos) return count;
        text.remove_prefix(end + 1);
    }
    return 0;  // a fourth part
}

}  // namespace

std::optional<TDateTime> ParseDateTime(std::string_view date, std::string_view time) {
    int d[3] = {}, t[3] = {};
    if (SplitNumbers(TrimBlanksAndControls(date), '-', d, 4, 4) != 3) return std::nullopt;
    std::size_t timeParts = SplitNumbers(TrimBlanksAndControls(time), ':', t, 1, 2);
    if (timeParts != 3 && timeParts != 2) return std::nullopt;
    return EncodeDateTime({d[0], d[1], d[2], t[0], t[1], t[2]});
}

std::tm ToTm(TDateTime value) {
    TDateTimeFields f = DecodeDateTime(value);
    std::tm tm{};
    tm.tm_year = f.Year - 1900;
    tm.tm_mon = f.Month - 1;
    tm.tm_mday = f.Day;
    tm.tm_hour = f.Hour;
    tm.tm_min = f.Minute;
    tm.tm_sec = f.Second;
    tm.tm_isdst = -1;
    return tm;
}

std::optional<TDateTime> FromTm(const std::tm& tm) {
    return EncodeDateTime({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

TDateTime LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A leap second (tm_sec 60) is folded into the 59th so the value stays valid.
    if (local.tm_sec > 59) local.tm_sec = 59;
    return *FromTm(local);
}

TClock SystemClock() { return &LocalNow; }

}  // namespace portello
