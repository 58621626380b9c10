// Rewriting a file whole, safely: the new content goes into a fresh file beside
// the target, reaches the disk (fsync), takes over the target's mode and owner,
// and is renamed over the target. A reader sees the old content or the new one,
// never a mix; a crash leaves one of the two; a file that was 0640 (it may hold
// a password hash) stays 0640. Every program that rewrites a settings or state
// file goes through here.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace vt::files {

// Replaces the content of target with text. A target that does not exist yet is
// created with newFileMode less the process's umask. A target that is a symbolic
// link keeps the link: the file it points to is replaced. Returns 0 on success,
// otherwise the errno of the step that failed, and the target is left unchanged.
int ReplaceFileContents(const std::filesystem::path& target, std::string_view text, mode_t newFileMode = 0666);

}  // namespace vt::files
