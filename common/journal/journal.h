// Lines for the journal: what a program tells its administrator on standard
// error, one line per message, each with a priority.
//
// Under a service manager standard error is often the journal's own stream
// (the manager then sets JOURNAL_STREAM to the device and inode of that
// stream); there every line starts with its syslog priority, "<3>" error,
// "<4>" warning, "<6>" info, so that `journalctl -p err` finds the errors. On a
// terminal or in a file the line starts with the program's name instead, and
// errors and warnings say so in words.
//
// The text is written with its control characters escaped (\n, \t, \x1b ...),
// and so is every byte that is not part of a well-formed UTF-8 sequence: a file
// name, a reader name or any other text from the settings or the environment
// cannot start a line of its own (a forged entry with a priority of its choice)
// or steer a terminal.
#pragma once

#include <string>
#include <string_view>

namespace vt::journal {

enum class Priority { Error = 3, Warning = 4, Info = 6 };

// The text on one line, its control characters and stray bytes escaped.
std::string Escape(std::string_view text);

// Whether standard error is the journal's stream: JOURNAL_STREAM ("dev:inode")
// names the device and inode of file descriptor 2.
bool StandardErrorIsJournal();

// The line Write writes, without its line end.
std::string FormatLine(Priority priority, std::string_view text, bool journal);

// Writes one line on standard error (one write, so lines of several threads do
// not mix): "<4>text" to the journal, "program: warning: text" elsewhere.
void Write(Priority priority, std::string_view text);

// Shorthands.
inline void Error(std::string_view text) { Write(Priority::Error, text); }
inline void Warning(std::string_view text) { Write(Priority::Warning, text); }
inline void Info(std::string_view text) { Write(Priority::Info, text); }

}  // namespace vt::journal
