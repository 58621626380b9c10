// The device folder's own files: a new folder is its user's alone, and a
// rewritten document keeps the mode someone gave it (say, to share a folder with
// a service's group).
#include "simulated/workstation/device_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(DeviceFolderFiles, ANewFolderIsForItsUserOnly) {
    vt::test::ScratchDir scratch;
    vt::dev::DeviceFolder folder(scratch.path() / "state" / "workstation");
    EXPECT_EQ(ModeOf(scratch.path() / "state" / "workstation"), 0700u);
}

TEST(DeviceFolderFiles, ARewrittenDocumentKeepsItsMode) {
    vt::test::ScratchDir scratch;
    vt::dev::DeviceFolder folder(scratch.path() / "workstation");
    folder.write("mifare", {{"port", 1}});
    const fs::path document = scratch.path() / "workstation" / "mifare.json";
    ASSERT_EQ(::chmod(document.c_str(), 0660), 0);
    folder.update("mifare", [](nlohmann::json& doc) {
        doc["port"] = 3;
        return true;
    });
    EXPECT_EQ(ModeOf(document), 0660u);
    EXPECT_EQ(folder.read("mifare")["port"], 3);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(scratch.path() / "workstation"))
        files += entry.path().filename() == ".lock" ? 0 : 1;
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
}

}  // namespace
