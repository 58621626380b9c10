// The in-memory device folder (":memory:") beside the file-backed one: the same
// documents and versions, kept in this process only, with nothing on disk; and a
// document version that notices every write by somebody else.
#include "simulated/workstation/device_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "backend/backend_setting.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vt::dev::DeviceFolder;
using vt::dev::DocumentVersion;

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(InMemoryDeviceFolder, KeepsEveryDocumentInTheProcessAndNothingOnDisk) {
    vt::test::ScratchDir scratch;
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path());  // a folder named ":memory:" would appear here
    ::setenv("VANTREL_DEVICE_DIR", vt::dev::kInMemoryDeviceFolder, 1);
    ::setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);  // nor the default folder

    DeviceFolder a;
    DeviceFolder b{vt::dev::kInMemoryDeviceFolder};
    ASSERT_TRUE(a.inMemory());
    for (const std::string& name : a.names()) a.remove(name);  // earlier tests of this process
    a.write("bridges", {{"bridges", json::array({"x"})}});
    EXPECT_TRUE(b.update("contact", [](json& doc) {
        doc["port"] = 2;
        return true;
    }));
    EXPECT_FALSE(b.update("contact", [](json& doc) {
        doc["port"] = 9;  // not written back
        return false;
    }));
    EXPECT_EQ(b.read("bridges")["bridges"][0], "x") << "one in-memory folder per process";
    EXPECT_EQ(a.read("contact")["port"], 2);
    EXPECT_EQ(Sorted(a.names()), (std::vector<std::string>{"bridges", "contact"}));
    a.remove("bridges");
    EXPECT_EQ(b.read("bridges"), json::object());
    EXPECT_EQ(b.names(), std::vector<std::string>{"contact"});
    EXPECT_THROW(a.write("../escape", json::object()), vt::dev::DeviceFolderError);

    // A file-backed folder is another workstation.
    DeviceFolder files(scratch.path() / "devices");
    EXPECT_EQ(files.read("contact"), json::object());
    files.write("contact", {{"port", 5}});
    EXPECT_EQ(a.read("contact")["port"], 2);

    fs::current_path(previous);
    ::unsetenv("VANTREL_DEVICE_DIR");
    ::unsetenv("XDG_STATE_HOME");
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(scratch.path())) made.push_back(entry.path().filename());
    EXPECT_EQ(made, std::vector<fs::path>{"devices"}) << "the in-memory folder made something on disk";
}

// readIfChanged answers nothing while nobody wrote the document and the new
// document after any write; writeOver hands over what somebody else wrote.
TEST(DocumentVersions, NoticeEveryWriteBySomebodyElse) {
    vt::test::ScratchDir scratch;
    for (const fs::path& where : {fs::path(vt::dev::kInMemoryDeviceFolder), scratch.path() / "devices"}) {
        SCOPED_TRACE(where.string());
        DeviceFolder mine(where), theirs(where);
        theirs.remove("mifare");
        DocumentVersion seen;
        EXPECT_EQ(mine.readIfChanged("mifare", seen), json::object()) << "an empty version matches nothing";
        EXPECT_FALSE(mine.readIfChanged("mifare", seen)) << "still absent";
        theirs.write("mifare", {{"port", 1}});
        EXPECT_EQ(mine.readIfChanged("mifare", seen), (json{{"port", 1}}));
        EXPECT_FALSE(mine.readIfChanged("mifare", seen));
        // Somebody writes a document of the same size: another version all the same.
        theirs.write("mifare", {{"port", 2}});
        EXPECT_EQ(mine.readIfChanged("mifare", seen), (json{{"port", 2}}));

        // My write over an unchanged document: produce sees nothing new.
        const json* handed = reinterpret_cast<const json*>(1);
        mine.writeOver("mifare", seen, [&](const json* now) {
            handed = now;
            return json{{"port", 3}};
        });
        EXPECT_EQ(handed, nullptr);
        EXPECT_FALSE(mine.readIfChanged("mifare", seen)) << "my own write is the version I hold";
        // Their write in between: produce gets it.
        theirs.update("mifare", [](json& doc) {
            doc["alarms"] = 4;
            return true;
        });
        json merged;
        mine.writeOver("mifare", seen, [&](const json* now) {
            EXPECT_NE(now, nullptr);
            merged = now ? *now : json::object();
            merged["port"] = 4;
            return merged;
        });
        EXPECT_EQ(theirs.read("mifare"), (json{{"port", 4}, {"alarms", 4}}));
        theirs.remove("mifare");
        EXPECT_EQ(mine.readIfChanged("mifare", seen), json::object()) << "removed";
    }
}

}  // namespace
