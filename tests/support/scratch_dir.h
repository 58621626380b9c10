// A private temporary folder for one test, removed afterwards, and a device
// folder in it for the simulated workstation (every test runs as its own process,
// so setting VANTREL_DEVICE_DIR affects that test only).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vt::test {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a file below the folder (creating its parents) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const {
        std::filesystem::path p = path_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    std::filesystem::path path_;
};

// Points the simulated workstation at a fresh, empty device folder.
class DeviceFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_DEVICE_DIR", (scratch_.path() / "devices").c_str(), 1);
        ::setenv("VANTREL_BACKEND", "simulated", 1);
    }
    void TearDown() override { ::unsetenv("VANTREL_DEVICE_DIR"); }

    ScratchDir scratch_;
};

}  // namespace vt::test
