// What the fuzz targets share: a scratch folder made once per process (in
// memory when /dev/shm exists, so the device and program files cost no disk
// I/O), with the simulated workstation's device folder in it, and a failure
// that libFuzzer reports with the input that caused it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vt::fuzz {

// Ends the run as a finding: libFuzzer saves the input that got here.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void Require(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// The process's scratch folder; VANTREL_DEVICE_DIR points below it and the
// simulated USB bridges are used. Removed when the process ends normally.
inline const std::filesystem::path& ScratchFolder() {
    // Never destroyed: the exit handler below still needs it.
    static const std::filesystem::path* folder = [] {
        std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "vantrel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot create the scratch folder");
        std::filesystem::path made = pattern;
        ::setenv("VANTREL_DEVICE_DIR", (made / "devices").c_str(), 1);
        ::setenv("VANTREL_BACKEND", "simulated", 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return new std::filesystem::path(made);
    }();
    return *folder;
}

inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write a scratch file");
}

}  // namespace vt::fuzz
