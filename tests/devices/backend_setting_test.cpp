// The backend setting: where it is read, what wins, and that a wrong value is an
// error rather than a quiet choice.
#include "backend/backend_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/scratch_dir.h"

namespace {

using vt::dev::BackendKind;

class BackendSetting : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("VANTREL_BACKEND");
        ::setenv("VANTREL_DEVICES_FILE", (scratch_.path() / "devices.ini").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VANTREL_DEVICES_FILE");
        ::setenv("VANTREL_BACKEND", "simulated", 1);
    }
    vt::test::ScratchDir scratch_;
};

TEST_F(BackendSetting, TheVariableWinsOverTheFileAndHardwareIsTheDefault) {
    struct Case {
        const char* variable;  // nullptr: unset
        const char* file;      // nullptr: no devices file
        std::optional<BackendKind> kind;
    };
    const Case cases[] = {
        {nullptr, nullptr, BackendKind::Hardware},
        {nullptr, "[Devices]\nBackend=simulated\n", BackendKind::Simulated},
        {nullptr, "[devices]\nbackend = Hardware\n", BackendKind::Hardware},
        {nullptr, "[Other]\nBackend=simulated\n", BackendKind::Hardware},
        {"simulated", "[Devices]\nBackend=hardware\n", BackendKind::Simulated},
        {"HARDWARE", "[Devices]\nBackend=simulated\n", BackendKind::Hardware},
        {"", "[Devices]\nBackend=simulated\n", BackendKind::Simulated},  // empty: not set
        {"simulatd", nullptr, std::nullopt},
        {"sim", nullptr, std::nullopt},
        {nullptr, "[Devices]\nBackend=\n", std::nullopt},
        {nullptr, "[Devices]\nBackend=pcsc\n", std::nullopt},
        // A devices file that may hold a choice but cannot be read as one is no
        // quiet fallback to the hardware either.
        {nullptr, "[Devices]\nBackend simulated\n", std::nullopt},
        {nullptr, "Backend=simulated\n", std::nullopt},
        {nullptr, "[Devices\nBackend=simulated\n", std::nullopt},
        {nullptr, "; only a comment\n\n[Devices]\n", BackendKind::Hardware},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " / " + (c.file ? c.file : "(no file)"));
        if (c.variable)
            ::setenv("VANTREL_BACKEND", c.variable, 1);
        else
            ::unsetenv("VANTREL_BACKEND");
        std::filesystem::remove(scratch_.path() / "devices.ini");
        if (c.file) scratch_.write("devices.ini", c.file);
        vt::dev::BackendChoice choice = vt::dev::ReadBackendChoice();
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.error.empty(), c.kind.has_value());
        // Whatever is wrong is named, so the person can find and mend it.
        if (!c.kind) {
            EXPECT_NE(vt::dev::DescribeBackend(choice).find("no device answers"), std::string::npos);
        }
    }
}

TEST_F(BackendSetting, ADevicesFileThatIsThereButCannotBeReadChoosesNoBackend) {
    // A folder in its place (root reads any file, so permissions cannot show it here).
    std::filesystem::create_directories(scratch_.path() / "devices.ini");
    vt::dev::BackendChoice choice = vt::dev::ReadBackendChoice();
    EXPECT_FALSE(choice.kind);
    EXPECT_NE(choice.error.find((scratch_.path() / "devices.ini").string() + ": not a regular file"), std::string::npos)
        << choice.error;
}

TEST_F(BackendSetting, TheDescriptionNamesTheBackendAndWhereTheSimulationLives) {
    ::setenv("VANTREL_BACKEND", "simulated", 1);
    ::setenv("VANTREL_DEVICE_DIR", "/tmp/some-folder", 1);
    EXPECT_NE(vt::dev::DescribeBackend(vt::dev::ReadBackendChoice()).find("simulated workstation (VANTREL_BACKEND), device folder /tmp/some-folder"),
              std::string::npos);
    ::setenv("VANTREL_DEVICE_DIR", ":memory:", 1);
    EXPECT_TRUE(vt::dev::InMemoryDeviceFolder());
    EXPECT_NE(vt::dev::DescribeBackend(vt::dev::ReadBackendChoice()).find("memory"), std::string::npos);
    ::unsetenv("VANTREL_DEVICE_DIR");
    ::setenv("VANTREL_BACKEND", "hardware", 1);
    EXPECT_EQ(vt::dev::DescribeBackend(vt::dev::ReadBackendChoice()).rfind("device backend: hardware (VANTREL_BACKEND)", 0), 0u);
}

}  // namespace
