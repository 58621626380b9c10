// TLogFile: Portello's daily log. Every line starts with the local time as
// "yyyy-mm-dd hh:nn:ss " and ends with CR LF; the text is UTF-8. The file is
// opened, appended to and closed for each line, under a lock of its own, so the
// lines of different threads (and of several runs on one day) follow each other
// whole. A line that cannot be written is dropped silently.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "values/LocalDateTime.h"

namespace portello {

// The name of the log of a run started at the given time: "yyyymmdd.LOG".
std::string DailyLogFileName(TDateTime start);

class TLogFile {
public:
    explicit TLogFile(std::filesystem::path fileName, TClock clock = SystemClock())
        : FileName(std::move(fileName)), clock_(std::move(clock)) {}

    // Appends one time-stamped line. A text with line breaks of its own gives
    // several lines of which only the first carries the stamp.
    void WriteLine(std::string_view text);

    const std::filesystem::path FileName;  // fixed for the whole run

private:
    std::mutex lock_;
    TClock clock_;
};

}  // namespace portello
