// Reading one sysfs attribute (a USB device's "product", a 1-Wire slave's "id")
// the safe way: only from a regular file, opened without waiting, and at most a
// bound of bytes. A FIFO or a device node in an attribute's place (/dev/zero, a
// tampered or fake tree) would otherwise hold the reader or never end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::dev {

// A sysfs attribute is one page at most.
inline constexpr std::size_t kMaxAttributeBytes = 4096;

// The file's bytes (up to maxBytes); nullopt when it cannot be opened, is no
// regular file, or cannot be read.
std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& file,
                                              std::size_t maxBytes = kMaxAttributeBytes);

}  // namespace vt::dev
