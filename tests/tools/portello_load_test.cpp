// portello-load as a person runs it: the comparison of Portello with the bare
// baseline in one run, on the in-memory encoder; and an installed copy (a
// prefix laid out as the packages lay it out) that prepares its server's folder
// with the installed script, not the source tree's.
#ifdef VANTREL_PORTELLO_TOOLS
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome RunCommand(const std::string& command) {
    Outcome r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) r.out.append(chunk, n);
    int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

const fs::path kLoad = fs::path(VANTREL_BINARY_DIR) / "tools/portello-load/portello-load";

class PortelloLoad : public vt::test::DeviceFolderFixture {};

// Both runs complete every request (Portello answers "200" for each card, the
// baseline's store takes each write) and the comparison line follows.
TEST_F(PortelloLoad, CompareRunsPortelloAndTheBaselineAndPrintsBothMedians) {
    Outcome r = RunCommand(kLoad.string() + " --compare --stub-encoder --requests 50 --clients 2");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Portello (own server: store Client.db, log on, encoder in-memory stand-in)"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("answered 50 (result 200: 50), no connection 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("answered 50 (stored: 50), no connection 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("median ms: Portello "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; ratio "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("requests/s: Portello "), std::string::npos) << r.out;
}

// A record store that cannot be reached: the requests are still answered, but
// the baseline's writes are not stored, and the run says so by its status.
TEST_F(PortelloLoad, ABaselineWhoseStoreFailsEndsWithStatus1) {
    Outcome r = RunCommand(kLoad.string() +
                    " --baseline --requests 5 --clients 1 --record-store 'postgresql: host=127.0.0.1 port=1'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("answered 5 (stored: 0)"), std::string::npos) << r.out;
}

TEST_F(PortelloLoad, AnInstalledCopyPreparesItsFolderWithTheInstalledScript) {
    const fs::path prefix = scratch_.path() / "root/usr";
    const fs::path install = fs::path(VANTREL_SOURCE_DIR) / "server/install";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "libexec/portello");
    fs::create_directories(prefix / "share/portello/Db");
    fs::copy_file(kLoad, prefix / "bin/portello-load");
    for (const char* name : {"Option.ini", "Zarimo.ini", "schema.sql"})
        fs::copy_file(install / name, prefix / "share/portello" / name);
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "common/result_text/EncodeMsg.ini",
                  prefix / "share/portello/Db/EncodeMsg.ini");
    // The installed script, behind a wrapper that notes each folder it prepares.
    fs::copy_file(install / "prepare-program-folder.sh", prefix / "libexec/portello/prepare-program-folder.real");
    const fs::path calls = scratch_.path() / "prepared";
    std::ofstream(prefix / "libexec/portello/prepare-program-folder")
        << "#!/bin/sh\necho \"$1\" >> '" << calls.string() << "'\nexec \"$(dirname \"$0\")/prepare-program-folder.real\" \"$@\"\n";
    fs::permissions(prefix / "libexec/portello/prepare-program-folder", fs::perms::owner_all, fs::perm_options::add);

    Outcome r = RunCommand((prefix / "bin/portello-load").string() + " --stub-encoder --type issue --requests 5 --clients 1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("answered 5 (result 200: 5)"), std::string::npos) << r.out;
    std::ifstream noted(calls);
    std::string folder;
    ASSERT_TRUE(std::getline(noted, folder)) << "the installed script was not run";
    EXPECT_NE(folder.find("portello-load-server-"), std::string::npos) << folder;

    // Without the installed script the copy says what is missing, and uses no other.
    fs::remove(prefix / "libexec/portello/prepare-program-folder");
    r = RunCommand((prefix / "bin/portello-load").string() + " --stub-encoder --requests 1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the installation's script is missing: " +
                         (prefix / "libexec/portello/prepare-program-folder").string()),
              std::string::npos) << r.out;
}

}  // namespace
#endif
