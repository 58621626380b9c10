#include "settings/LogFileUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix/file_descriptor.h"

namespace portello {

std::string DailyLogFileName(TDateTime start) { return FormatDateCompact(start) + ".LOG"; }

namespace {

// Appends the bytes; answers how many reached the file before a failure.
std::size_t AppendAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    return written;
}

}  // namespace

void TLogFile::WriteLine(std::string_view text) {
    std::lock_guard guard(lock_);
    std::string line = FormatDateTime(clock_()) + " ";
    line.append(text);
    line.append("\r\n");
    // O_APPEND puts each write at the current end, also when another run of the
    // program appends to the same day's file. The log holds guest names: a new
    // day's file is for the owner and the group only.
    vt::FileDescriptor file(::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
    if (!file.IsOpen()) return;
    std::size_t written = AppendAll(file.Get(), line);
    if (written > 0 && written < line.size()) {
        // The disk filled up (or the file size limit was reached) in the middle of
        // the line: take the part back, so the file never holds a line cut short
        // that the next line would run on from. The part ends where the file's
        // offset stands now (O_APPEND wrote it at the end).
        off_t end = ::lseek(file.Get(), 0, SEEK_CUR);
        if (end >= static_cast<off_t>(written)) (void)!::ftruncate(file.Get(), end - static_cast<off_t>(written));
    }
    file.Reset();  // a failing close loses the line as well; nothing to report
}

}  // namespace portello
