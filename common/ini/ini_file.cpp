#include "ini/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "files/replace_file.h"
#include "posix/file_descriptor.h"
#include "text/equals_ignore_case.h"

namespace vt::ini {
namespace {

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string unquote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return std::string(s);
}

bool isComment(std::string_view t) { return !t.empty() && (t.front() == ';' || t.front() == '#'); }

// Opens the file for reading if it is a regular file of at most kMaxFileBytes.
// O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused below).
FileState openBounded(const std::filesystem::path& p, FileDescriptor& file) {
    file.Reset(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen()) return errno == ENOENT || errno == ENOTDIR ? FileState::Missing : FileState::Unreadable;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) return FileState::Unreadable;
    if (!S_ISREG(info.st_mode)) return FileState::NotRegular;
    if (info.st_size > static_cast<off_t>(kMaxFileBytes)) return FileState::TooLarge;
    return FileState::Read;
}

// Reads the file whole if openBounded admits it.
FileState readBounded(const std::filesystem::path& p, std::string& text) {
    text.clear();
    FileDescriptor file;
    if (FileState state = openBounded(p, file); state != FileState::Read) return state;
    // Up to one byte past the bound, so a file that grew since fstat shows.
    text.resize(kMaxFileBytes + 1);
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(file.Get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            text.clear();
            return FileState::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxFileBytes) {
        text.clear();
        return FileState::TooLarge;
    }
    text.resize(got);
    text.shrink_to_fit();
    return FileState::Read;
}

}  // namespace

std::string truncateUtf8(std::string_view s, std::size_t maxLength) {
    if (s.size() <= maxLength) return std::string(s);
    std::size_t n = maxLength;
    // Step back over continuation bytes so the cut falls between characters.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n));
}

IniText::IniText(std::string text) {
    if (text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos) eol_ = "\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        start = end + 1;
    }
    sections_.push_back({"", std::string::npos, std::string::npos});
    // The first line that is no settings line, for problem().
    auto flaw = [this](std::size_t i, std::string_view what) {
        if (problem_.empty()) problem_ = "line " + std::to_string(i + 1) + " " + std::string(what);
    };
    if (text.find('\0') != std::string::npos) problem_ = "holds a zero byte: it is no text file";
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string_view t = trim(lines_[i]);
        if (t.empty() || isComment(t)) continue;
        if (t.front() == '[') {
            std::size_t close = t.find(']');
            if (close == std::string_view::npos) flaw(i, "opens a [section] name without closing it");
            std::string_view name = close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
            sections_.push_back({std::string(trim(name)), i, i});
            continue;
        }
        sections_.back().lastLine = i;
        std::size_t eq = t.find('=');
        if (eq == std::string_view::npos) {
            flaw(i, "is neither a [section], a key=value line nor a comment");
            continue;
        }
        if (trim(t.substr(0, eq)).empty()) flaw(i, "has no key before its \"=\"");
        // Keys above the first section header belong to no section and are never found.
        if (sections_.size() == 1) {
            flaw(i, "sets a key before the first [section]");
            continue;
        }
        entries_.push_back({sections_.back().name, std::string(trim(t.substr(0, eq))),
                            unquote(trim(t.substr(eq + 1))), i});
    }
}

const std::string* IniText::find(std::string_view section, std::string_view key) const {
    for (const Entry& e : entries_) {
        if (EqualsIgnoreCase(e.section, section) && EqualsIgnoreCase(e.key, key)) return &e.value;
    }
    return nullptr;
}

std::vector<std::string> IniText::keys(std::string_view section) const {
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        if (EqualsIgnoreCase(e.section, section) && !e.key.empty()) {
            bool seen = false;
            for (const auto& k : out) seen = seen || EqualsIgnoreCase(k, e.key);
            if (!seen) out.push_back(e.key);
        }
    return out;
}

std::string IniText::withValue(std::string_view section, std::string_view key,
                               std::string_view value) const {
    std::vector<std::string> lines = lines_;
    std::string newLine = std::string(key) + "=" + std::string(value);
    bool done = false;
    for (const Entry& e : entries_) {
        if (EqualsIgnoreCase(e.section, section) && EqualsIgnoreCase(e.key, key)) {
            lines[e.line] = newLine;
            done = true;
            break;
        }
    }
    if (!done) {
        for (const Section& s : sections_) {
            if (s.headerLine == std::string::npos || !EqualsIgnoreCase(s.name, section)) continue;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(s.lastLine + 1), newLine);
            done = true;
            break;
        }
    }
    if (!done) {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(newLine);
    }
    std::string out;
    for (const auto& l : lines) out += l + eol_;
    return out;
}

std::string_view describe(FileState state) {
    switch (state) {
        case FileState::Read: return "";
        case FileState::Missing: return "no such file";
        case FileState::NotRegular: return "not a regular file";
        case FileState::TooLarge: return "larger than 1 MiB";
        case FileState::Unreadable: return "cannot be read";
    }
    return "cannot be read";
}

FileState probe(const std::filesystem::path& path) {
    FileDescriptor file;
    return openBounded(path, file);
}

namespace {
std::string readText(const std::filesystem::path& path, FileState& state) {
    std::string text;
    state = readBounded(path, text);
    return text;
}
}  // namespace

IniReading::IniReading(const std::filesystem::path& path) : text_(readText(path, state_)) {}

std::string IniReading::readString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                   std::size_t maxLength) const {
    const std::string* v = text_.find(section, key);
    return truncateUtf8(v ? std::string_view(*v) : defaultValue, maxLength);
}

bool IniReading::hasKey(std::string_view section, std::string_view key) const {
    return text_.find(section, key) != nullptr;
}

std::vector<std::string> IniReading::keys(std::string_view section) const { return text_.keys(section); }

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue, std::size_t maxLength) const {
    return IniReading(path_).readString(section, key, defaultValue, maxLength);
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return IniReading(path_).hasKey(section, key);
}

std::vector<std::string> IniFile::keys(std::string_view section) const { return IniReading(path_).keys(section); }

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) const {
    std::string current;
    FileState state = readBounded(path_, current);
    // A file that is there but cannot be read (a device, a FIFO, a huge file, no
    // permission) is not replaced by one holding a single key.
    if (state != FileState::Read && state != FileState::Missing) return false;
    return files::ReplaceFileContents(path_, IniText(std::move(current)).withValue(section, key, value)) == 0;
}

}  // namespace vt::ini
