#include "ini/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path writeFile(const std::string& text) {
        fs::path p = dir_ / "settings.ini";
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
};

TEST_F(IniFileTest, LooksUpSectionsAndKeysIgnoringCase) {
    vt::ini::IniFile f(writeFile("[Config]\r\nLockType=4\r\n  sector = 15 \r\n[SystemInfo]\r\nPass=\"11223344\"\r\n"));
    struct Case { const char* section; const char* key; const char* expected; };
    const Case cases[] = {
        {"config", "LOCKTYPE", "4"},
        {"CONFIG", "Sector", "15"},          // blanks around key and value ignored
        {"systeminfo", "pass", "11223344"},  // one pair of quotes removed
        {"Config", "Pass", "dflt"},          // key in another section
        {"Missing", "LockType", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.readString(c.section, c.key, "dflt", 31), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFileTest, MissingFileGivesTheDefault) {
    vt::ini::IniFile f(dir_ / "nothing.ini");
    EXPECT_EQ(f.readString("Config", "CommProt", "0", 31), "0");
    EXPECT_FALSE(f.hasKey("Config", "CommProt"));
}

TEST_F(IniFileTest, ValuesAreCutToTheMaximumLength) {
    vt::ini::IniFile f(writeFile("[A]\nLong=" + std::string(40, 'x') + "\nUtf=\xE5\xAE\x8B\xE4\xBD\x93\n"));
    EXPECT_EQ(f.readString("A", "Long", "", 31), std::string(31, 'x'));
    EXPECT_EQ(f.readString("A", "Utf", "", 4), "\xE5\xAE\x8B");  // never half a character
}

TEST_F(IniFileTest, KeysAboveTheFirstSectionBelongToNone) {
    vt::ini::IniFile f(writeFile("Orphan=1\n[A]\nKey=2\n"));
    EXPECT_EQ(f.readString("", "Orphan", "none", 31), "none");
    EXPECT_EQ(f.readString("A", "Key", "none", 31), "2");
}

TEST_F(IniFileTest, WritingUpdatesInPlaceAppendsKeysAndSectionsKeepsTheRest) {
    fs::path p = writeFile("; comment\r\n[A]\r\nOne=1\r\nTwo=2\r\n\r\n[B]\r\nX=y\r\n");
    vt::ini::IniFile f(p);
    ASSERT_TRUE(f.writeString("a", "TWO", "22"));
    ASSERT_TRUE(f.writeString("A", "Three", "3"));
    ASSERT_TRUE(f.writeString("C", "Z", "z"));
    EXPECT_EQ(slurp(p), "; comment\r\n[A]\r\nOne=1\r\nTWO=22\r\nThree=3\r\n\r\n[B]\r\nX=y\r\n[C]\r\nZ=z\r\n");
    EXPECT_EQ(f.keys("A"), (std::vector<std::string>{"One", "TWO", "Three"}));
}

TEST_F(IniFileTest, WritingCreatesAMissingFileAndFailsInAMissingFolder) {
    vt::ini::IniFile created(dir_ / "new.ini");
    ASSERT_TRUE(created.writeString("S", "K", "v"));
    EXPECT_EQ(created.readString("s", "k", "", 31), "v");
    vt::ini::IniFile impossible(dir_ / "no" / "such" / "folder.ini");
    EXPECT_FALSE(impossible.writeString("S", "K", "v"));
}

TEST_F(IniFileTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    using vt::ini::FileState;
    const std::string head = "[S]\r\nK=v\r\n";
    auto sized = [&](const char* name, std::size_t size) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << head << std::string(size - head.size(), ';');
        return p;
    };
    const fs::path fifo = dir_ / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        FileState state;
    };
    const Case cases[] = {
        {sized("limit.ini", vt::ini::kMaxFileBytes), FileState::Read},
        {sized("over.ini", vt::ini::kMaxFileBytes + 1), FileState::TooLarge},
        {"/dev/zero", FileState::NotRegular},
        {fifo, FileState::NotRegular},  // and no wait for a writer
        {dir_, FileState::NotRegular},
        {dir_ / "absent.ini", FileState::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        vt::ini::IniReading reading(c.path);
        EXPECT_EQ(reading.state(), c.state);
        EXPECT_EQ(vt::ini::probe(c.path), c.state);
        EXPECT_EQ(reading.readString("S", "K", "default", 31), c.state == FileState::Read ? "v" : "default");
    }
    // What cannot be read is not replaced by a write either.
    EXPECT_FALSE(vt::ini::IniFile(dir_ / "over.ini").writeString("S", "K", "w"));
    EXPECT_EQ(fs::file_size(dir_ / "over.ini"), vt::ini::kMaxFileBytes + 1);
    EXPECT_FALSE(vt::ini::IniFile(fifo).writeString("S", "K", "w"));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(IniFileTest, AReadingReadsTheFileOnceForAllItsLookups) {
    fs::path p = writeFile("[S]\r\nA=1\r\nB=2\r\n");
    vt::ini::IniReading reading(p);
    writeFile("[S]\r\nA=changed\r\n");
    EXPECT_EQ(reading.readString("S", "A", "", 31), "1");
    EXPECT_EQ(reading.readString("S", "B", "", 31), "2");
    EXPECT_EQ(vt::ini::IniFile(p).readString("S", "A", "", 31), "changed");
}

TEST(IniTextTest, NamesTheFirstLineThatIsNoSettingsLine) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* problem;  // "" when the text is a settings file
    };
    const Case cases[] = {
        {"", ""},
        {"; comment\r\n# comment\r\n\r\n[Config]\r\nLockType=4\r\nEmpty=\r\n", ""},
        {"[Config] ; trailing words\nKey = value with = inside\n", ""},
        {"[Config]\nLockType 4\n", "line 2 is neither a [section], a key=value line nor a comment"},
        {"[Config\nLockType=4\n", "line 1 opens a [section] name without closing it"},
        {"[Config]\n=4\n", "line 2 has no key before its \"=\""},
        {"LockType=4\n[Config]\n", "line 1 sets a key before the first [section]"},
        {"[Config]\nA=1\nB\nC\n", "line 3 is neither a [section], a key=value line nor a comment"},
        {"[Config]\nA=1\0\n"s, "holds a zero byte: it is no text file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vt::ini::IniText(c.text).problem(), c.problem);
    }
}

}  // namespace
