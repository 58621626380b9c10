// Gives each test a private, empty device folder (VANTREL_DEVICE_DIR) and
// removes it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class PrivateDeviceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-dev-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("VANTREL_DEVICE_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VANTREL_DEVICE_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};
