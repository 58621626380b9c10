// INI settings files read and written the way the desktop platform's
// "private profile" functions do, so that files shared with the lock-management
// software keep their meaning:
//  - section and key names match ignoring ASCII letter case;
//  - blanks around names and values are ignored, a value wrapped in one pair of
//    double or single quotes loses them;
//  - a value is cut to the caller's maximum length;
//  - a missing file, section or key yields the caller's default;
//  - writing a key updates it in place, appends a missing key at the end of its
//    section and a missing section at the end of the file; every other line,
//    comments and order included, is kept byte for byte.
// Values are byte strings (UTF-8 in this system's own files).
// A file is read whole with a bound: a path that is no regular file (a device, a
// FIFO, a folder) or a file larger than kMaxFileBytes counts as unreadable, and an
// unreadable file reads like a missing one (every lookup gives its default) but is
// never replaced by a write. IniFile reads the file afresh for each call, as the
// platform functions do; IniReading reads it once for a series of lookups. Writes
// replace the file atomically (temporary file, then rename) so a reader never
// sees half.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ini {

// Far beyond any settings file; a larger one is taken for a wrong path.
inline constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// What reading a settings file found.
enum class FileState { Read, Missing, NotRegular, TooLarge, Unreadable };

// The reason a file in that state was not read, for a log line ("" for Read).
std::string_view describe(FileState state);

// What reading the file would find, without reading its text (Read: it would be read).
FileState probe(const std::filesystem::path& path);

// Parses INI text and answers lookups on it; IniReading uses it for every read.
// Exposed for callers that hold the text already (and for fuzzing).
class IniText {
public:
    explicit IniText(std::string text);

    // Returns nullptr when missing; otherwise the raw value (trimmed, unquoted).
    const std::string* find(std::string_view section, std::string_view key) const;
    std::vector<std::string> keys(std::string_view section) const;

    // Returns the text with key set to value (see the rules above).
    std::string withValue(std::string_view section, std::string_view key, std::string_view value) const;

    // Why the text is no settings file, for people ("line 3 is neither a
    // [section], a key=value line nor a comment"); empty when every line is one
    // of those. Lookups work either way (such lines are passed over); a program
    // that must not run on a file it misreads refuses one with a problem.
    const std::string& problem() const { return problem_; }

private:
    struct Entry {
        std::string section;  // as written in the file
        std::string key;
        std::string value;
        std::size_t line;  // index into lines_
    };
    struct Section {
        std::string name;
        std::size_t headerLine;  // index into lines_, or npos for keys before any header
        std::size_t lastLine;    // last non-blank line that belongs to the section
    };
    std::vector<std::string> lines_;
    std::vector<Section> sections_;
    std::vector<Entry> entries_;
    std::string eol_ = "\r\n";
    std::string problem_;
};

// One bounded reading of a settings file and the lookups on what it held.
class IniReading {
public:
    explicit IniReading(const std::filesystem::path& path);

    FileState state() const { return state_; }

    // As IniFile's readers below, on the text read once.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue, std::size_t maxLength) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    std::vector<std::string> keys(std::string_view section) const;

    // What was read (empty unless state() is Read).
    const IniText& text() const { return text_; }

private:
    FileState state_;
    IniText text_;
};

class IniFile {
public:
    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // The value of key in section, cut to maxLength bytes (never inside a UTF-8
    // sequence), or defaultValue (also cut) when the file, section or key is missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue, std::size_t maxLength) const;

    // Whether the key exists in the section.
    bool hasKey(std::string_view section, std::string_view key) const;

    // The key names of a section in file order (empty when missing).
    std::vector<std::string> keys(std::string_view section) const;

    // Sets key = value in section. Returns false when the file cannot be written,
    // or exists but cannot be read (it is then left as it is).
    bool writeString(std::string_view section, std::string_view key, std::string_view value) const;

private:
    std::filesystem::path path_;
};

// Cuts s to at most maxLength bytes without splitting a UTF-8 sequence.
std::string truncateUtf8(std::string_view s, std::size_t maxLength);

}  // namespace vt::ini
