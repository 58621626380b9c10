// Rewriting a settings file keeps what the administrator set on it: its mode
// (Option.ini holds the administrator password's hash and is 0640), its owner,
// and a symbolic link that stands in its place.
#include "files/replace_file.h"
#include "ini/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Only the target remains in the folder: no temporary file is left behind.
void ExpectOnlyFiles(const fs::path& dir, std::size_t count) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        (void)entry;
        ++n;
    }
    EXPECT_EQ(n, count);
}

TEST(ReplaceFileTest, AnIniWriteKeepsTheFilesMode) {
    for (mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0604}}) {
        vt::test::ScratchDir dir;
        fs::path ini = dir.write("Option.ini", "[SysOption]\r\nPassword=x\r\n");
        ASSERT_EQ(::chmod(ini.c_str(), mode), 0);
        ASSERT_TRUE(vt::ini::IniFile(ini).writeString("SysOption", "Password", "y"));
        EXPECT_EQ(ModeOf(ini), mode) << std::oct << mode;
        EXPECT_EQ(Slurp(ini), "[SysOption]\r\nPassword=y\r\n");
        ExpectOnlyFiles(dir.path(), 1);
    }
}

TEST(ReplaceFileTest, ANewFileTakesTheGivenModeLessTheUmask) {
    vt::test::ScratchDir dir;
    const mode_t previous = ::umask(027);
    const int error = vt::files::ReplaceFileContents(dir.path() / "new.json", "{}\n", 0666);
    ::umask(previous);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(ModeOf(dir.path() / "new.json"), 0640u);
    EXPECT_EQ(Slurp(dir.path() / "new.json"), "{}\n");
}

TEST(ReplaceFileTest, ALinkStaysALinkAndItsTargetIsRewritten) {
    vt::test::ScratchDir dir;
    fs::path real = dir.write("etc/Option.ini", "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink(real, dir.path() / "Option.ini");
    ASSERT_EQ(vt::files::ReplaceFileContents(dir.path() / "Option.ini", "new"), 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "Option.ini"));
    EXPECT_EQ(Slurp(real), "new");
    EXPECT_EQ(ModeOf(real), 0640u);
}

TEST(ReplaceFileTest, AFailedReplacementLeavesNoTemporaryFile) {
    vt::test::ScratchDir dir;
    fs::create_directory(dir.path() / "Option.ini");  // rename cannot put a file over a folder
    EXPECT_EQ(vt::files::ReplaceFileContents(dir.path() / "Option.ini", "text"), EISDIR);
    ExpectOnlyFiles(dir.path(), 1);
    EXPECT_EQ(vt::files::ReplaceFileContents(dir.path() / "missing" / "Option.ini", "text"), ENOENT);
}

TEST(ReplaceFileTest, RootRewritingAFileKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    vt::test::ScratchDir dir;
    fs::path ini = dir.write("Option.ini", "[SysOption]\r\n");
    ASSERT_EQ(::chown(ini.c_str(), 4321, 4322), 0);
    ASSERT_TRUE(vt::ini::IniFile(ini).writeString("SysOption", "DoorlockPortNo", "9000"));
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
}

}  // namespace
