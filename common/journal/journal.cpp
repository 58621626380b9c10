#include "journal/journal.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vt::journal {
namespace {

// The length of the well-formed UTF-8 sequence at the start of s (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
        if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

void AppendHex(std::string& out, unsigned char byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    out += escaped;
}

const char* ProgramName() {
    // The name the program was started as; the journal adds its own identifier.
    return program_invocation_short_name;
}

}  // namespace

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (length == 0) {
            AppendHex(out, c);  // not UTF-8: a raw 8-bit control could follow
            ++i;
            continue;
        }
        if (length == 1) {
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\\': out += "\\\\"; break;  // so an escape in the text cannot pass for one of ours
                default:
                    if (c < 0x20 || c == 0x7F)
                        AppendHex(out, c);
                    else
                        out += static_cast<char>(c);
            }
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls (CSI among them).
            AppendHex(out, c);
            AppendHex(out, static_cast<unsigned char>(text[i + 1]));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

bool StandardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0) return false;
    return info.st_dev == device && info.st_ino == inode;
}

std::string FormatLine(Priority priority, std::string_view text, bool journal) {
    std::string line;
    if (journal) {
        line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    } else {
        line = std::string(ProgramName()) + ": ";
        if (priority == Priority::Error) line += "error: ";
        if (priority == Priority::Warning) line += "warning: ";
    }
    line += Escape(text);
    return line;
}

void Write(Priority priority, std::string_view text) {
    const std::string line = FormatLine(priority, text, StandardErrorIsJournal()) + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to tell it
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace vt::journal
