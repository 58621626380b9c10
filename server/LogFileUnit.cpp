#include "LogFileUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "FileDescriptor.h"

namespace portello {

std::string DailyLogFileName(TDateTime start) { return FormatDateCompact(start) + ".LOG"; }

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

void TLogFile::WriteLine(std::string_view text) {
    std::lock_guard guard(lock_);
    std::string line = FormatDateTime(clock_()) + " ";
    line.append(text);
    line.append("\r\n");
    // O_APPEND puts each write at the current end, also when another run of the
    // program appends to the same day's file.
    TFileDescriptor file(::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!file.IsOpen()) return;
    WriteAll(file.Get(), line);
    file.Reset();  // a failing close loses the line as well; nothing to report
}

}  // namespace portello
