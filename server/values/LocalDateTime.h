// Local wall-clock date-times as Portello uses them: the request's check-in and
// check-out, the card's start and end, the stamps of the log and the rows of the
// record store. Arithmetic is calendar arithmetic on the wall clock (adding 30
// minutes always moves the clock hands by 30 minutes), the way the PMS and the
// door locks count; precision is one second.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace portello {

using TDateTime = std::chrono::local_seconds;

struct TDateTimeFields {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// The date-time of valid fields; nullopt when a field is out of range (month 13,
// 31 April, hour 24 …). Years 1 to 9999.
std::optional<TDateTime> EncodeDateTime(const TDateTimeFields& fields);
TDateTimeFields DecodeDateTime(TDateTime value);

TDateTime AddMinutes(TDateTime value, int minutes);

// "yyyy-mm-dd hh:nn:ss" (24-hour, every field two digits, the year four).
std::string FormatDateTime(TDateTime value);

// "yyyymmdd" of the date.
std::string FormatDateCompact(TDateTime value);

// A date "yyyy-MM-dd" and a time "hh:mm:ss" (24-hour) as one date-time. Month,
// day, hour, minute and second may have one digit, the seconds may be left out,
// and blanks around either text are ignored; anything else fails.
std::optional<TDateTime> ParseDateTime(std::string_view date, std::string_view time);

// Conversions for the database layer.
std::tm ToTm(TDateTime value);
std::optional<TDateTime> FromTm(const std::tm& value);

// "Now" for whoever needs it; tests replace it with a settable clock.
using TClock = std::function<TDateTime()>;
TDateTime LocalNow();
TClock SystemClock();

}  // namespace portello
