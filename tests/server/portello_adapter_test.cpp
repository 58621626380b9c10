// TPortello over a scripted stand-in for the five library functions: what it
// passes, the card number it forms, and the log line of every outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "settings/LogFileUnit.h"
#include "settings/OptionUnit.h"
#include "app/PortelloCoreUnit.h"
#include "adapters/PortelloUnit.h"
#include "ServerTestSupport.h"
#include "ini/ini_file.h"
#include "result_text/result_text.h"

namespace portello::test {
namespace {

// What the scripted library answers and what it was given.
struct Script {
    vt_result initResult = VT_OK, exitResult = VT_OK, makeResult = VT_OK, readResult = VT_OK, clearResult = VT_OK;
    std::array<int16_t, 8> cardId{12, 34, 56, 78, 0, 0, 0, 0};
    std::array<int16_t, 12> readRooms{};
    std::vector<std::string> calls;
    std::string initPath;
    std::array<unsigned char, 256> initBuffer{};
    std::array<int16_t, 12> rooms{};
    std::array<int16_t, 5> start{}, end{};
    int32_t copyFlag = -1;
};
Script script;

vt_result FakeEncodeInit(char* buffer) {
    script.calls.push_back("EncodeInit");
    std::memcpy(script.initBuffer.data(), buffer, 256);
    script.initPath = buffer;
    buffer[1] = 1;  // the port number comes back in byte 1
    return script.initResult;
}
vt_result FakeEncodeExit() {
    script.calls.push_back("EncodeExit");
    return script.exitResult;
}
vt_result FakeMakeGuestCard(int16_t* cardId, void*, int32_t, const int16_t*, const int16_t*, const int16_t* rooms,
                            int32_t copyFlag, const int16_t*, const int16_t*, int16_t* start, int16_t* end) {
    script.calls.push_back("MakeGuestCard");
    std::copy_n(rooms, 12, script.rooms.begin());
    std::copy_n(start, 5, script.start.begin());
    std::copy_n(end, 5, script.end.begin());
    script.copyFlag = copyFlag;
    start[0] -= 2000;  // builders change the year in place
    end[0] -= 2000;
    if (script.makeResult == VT_OK) std::copy(script.cardId.begin(), script.cardId.end(), cardId);
    return script.makeResult;
}
vt_result FakeReadCard(int16_t* cardId, void*, int16_t*, int16_t*, int16_t*, int16_t* rooms, int16_t*, int16_t* kind,
                       void*, int16_t*, int16_t*) {
    script.calls.push_back("ReadCard");
    if (script.readResult == VT_OK) {
        std::copy(script.cardId.begin(), script.cardId.end(), cardId);
        std::copy(script.readRooms.begin(), script.readRooms.end(), rooms);
        *kind = 20;
    }
    return script.readResult;
}
vt_result FakeClearCardData(int16_t* cardId) {
    script.calls.push_back("ClearCardData");
    std::copy(script.cardId.begin(), script.cardId.end(), cardId);
    return script.clearResult;
}

class PortelloAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = Script{};
        PrepareProgramFolder(folder_.Path());
    }
    std::vector<std::string> Logged() { return LoggedTexts(log_.FileName); }
    std::string Text(const char* key) {
        return vt::ini::IniFile(folder_ / "Db/EncodeMsg.ini").readString("2052", key, "", 2047);
    }
    bool Issue(const std::string& roomNo, int64_t& cardNo, bool isCopy = false) {
        return adapter_.IssueCard("R1", "00", "03", roomNo, "张三", At(2008, 3, 15, 14, 5, 59),
                                  At(2008, 3, 17, 12, 15, 0), isCopy, cardNo);
    }

    TempFolder folder_;
    TOption option_{folder_ / "Option.ini"};
    TLogFile log_{folder_ / "test.LOG"};
    TPortello adapter_{option_, log_, folder_ / "Db/EncodeMsg.ini",
                       TVantrelExports{FakeEncodeInit, FakeEncodeExit, FakeMakeGuestCard, FakeReadCard,
                                       FakeClearCardData}};
};

TEST_F(PortelloAdapterTest, IssueErasesThenWritesRoomAndTimesToTheMinute) {
    int64_t cardNo = 0;
    ASSERT_TRUE(Issue("8001", cardNo, true));
    EXPECT_EQ(script.calls, (std::vector<std::string>{"ClearCardData", "MakeGuestCard"}));
    EXPECT_EQ(script.rooms[0], 8001);
    EXPECT_TRUE(std::all_of(script.rooms.begin() + 1, script.rooms.end(), [](int16_t w) { return w == 0; }));
    EXPECT_EQ(script.start, (std::array<int16_t, 5>{2008, 3, 15, 14, 5}));  // seconds dropped
    EXPECT_EQ(script.end, (std::array<int16_t, 5>{2008, 3, 17, 12, 15}));
    EXPECT_EQ(script.copyFlag, 1);
    EXPECT_EQ(cardNo, 78571413);
    EXPECT_EQ(Logged(), std::vector<std::string>{"发卡成功,卡号为:,78571413"});
}

TEST_F(PortelloAdapterTest, CardNumbersFromIdentityAndRoom) {
    struct Case {
        std::array<int16_t, 8> cardId;
        const char* roomNo;
        int16_t roomWord;
        int64_t cardNo;
    };
    const Case cases[] = {
        {{12, 34, 56, 78}, "8001", 8001, 78571413},
        {{1, 2, 3, 4}, "0302", 302, 4030503},
        {{1, 2, 3, 4}, "A12", 0, 4030201},
        {{1, 2, 3, 4}, "", 0, 4030201},
        {{1, 2, 3, 4}, "40000", -25536, 4030201 - 25536},
        {{255, 255, 255, 255}, "65535", -1, 255000000 + 2550000 + 25500 + 255 - 1},
        // 32767 * 1000000 does not fit in 32 bits: the sum wraps as the locks'
        // software has always reported it.
        {{0, 0, 0, 32767}, "0", 0, static_cast<int32_t>(static_cast<uint32_t>(32767ull * 1000000))},
    };
    for (const Case& c : cases) {
        script.cardId = c.cardId;
        int64_t cardNo = 0;
        ASSERT_TRUE(Issue(c.roomNo, cardNo)) << c.roomNo;
        EXPECT_EQ(script.rooms[0], c.roomWord) << c.roomNo;
        EXPECT_EQ(cardNo, c.cardNo) << c.roomNo;
    }
}

TEST_F(PortelloAdapterTest, FailedIssueLogsTheResultTextAndKeepsTheCardNumber) {
    script.makeResult = VT_CARD_NOT_EMPTY;
    script.clearResult = VT_CARD_PLACE;  // a failing erase does not stop the issue
    int64_t cardNo = 4711;
    EXPECT_FALSE(Issue("8001", cardNo));
    EXPECT_EQ(cardNo, 4711);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"ClearCardData", "MakeGuestCard"}));
    EXPECT_EQ(Logged(), std::vector<std::string>{"发卡失败：" + Text("rlCardNotEmpty")});
    EXPECT_FALSE(Text("rlCardNotEmpty").empty());
}

TEST_F(PortelloAdapterTest, ReadAndEraseReportTheirOutcome) {
    int64_t cardNo = 0;
    ASSERT_TRUE(adapter_.ReadCard(cardNo));  // an empty card: identity alone
    EXPECT_EQ(cardNo, 78563412);
    script.readRooms[0] = 302;
    ASSERT_TRUE(adapter_.ReadCard(cardNo));
    EXPECT_EQ(cardNo, 78563412 + 302);
    ASSERT_TRUE(adapter_.EraseCard());
    script.readResult = VT_READ_WRITE_ERROR;
    script.clearResult = VT_CARD_PLACE;
    EXPECT_FALSE(adapter_.ReadCard(cardNo));
    EXPECT_EQ(cardNo, 78563412 + 302);
    EXPECT_FALSE(adapter_.EraseCard());
    EXPECT_EQ(Logged(), (std::vector<std::string>{"读卡成功,卡号为:,78563412", "读卡成功,卡号为:,78563714", "销卡成功",
                                                  "读卡失败：" + Text("rlReadWriteError"),
                                                  "销卡失败：" + Text("rlCardPlace")}));
}

TEST_F(PortelloAdapterTest, OpenPortPassesThePathInA256ByteBuffer) {
    option_.ConfigFilePath = "/opt/门锁/Zarimo.ini";
    EXPECT_TRUE(adapter_.OpenPort());
    EXPECT_EQ(script.initPath, "/opt/门锁/Zarimo.ini");
    std::size_t used = option_.ConfigFilePath.size();
    EXPECT_TRUE(std::all_of(script.initBuffer.begin() + used, script.initBuffer.end(),
                            [](unsigned char b) { return b == 0; }));

    script.initResult = VT_PARAMETER_INVALID;
    EXPECT_FALSE(adapter_.OpenPort());

    // 255 bytes fit; a longer path would reach the library cut short, so it is
    // refused without calling it.
    option_.ConfigFilePath = "/" + std::string(254, 'p');
    script.initResult = VT_OK;
    EXPECT_TRUE(adapter_.OpenPort());
    script.calls.clear();
    option_.ConfigFilePath = "/" + std::string(255, 'p');
    EXPECT_FALSE(adapter_.OpenPort());
    EXPECT_TRUE(script.calls.empty());

    EXPECT_EQ(Logged(), (std::vector<std::string>{"系统初始化成功", "系统初始化失败: " + Text("rlParameterInvalid"),
                                                  "系统初始化成功", "系统初始化失败: " + Text("rlParameterInvalid")}));
}

// A settings path that names no settings file (a device, a FIFO, a file over
// 1 MiB) reads as a missing file, at once, and the log says why.
TEST_F(PortelloAdapterTest, SettingsFilesThatCannotBeReadAreNamedInTheLogAndTheirDefaultsApply) {
    option_.ConfigFilePath = "/dev/zero";
    EXPECT_TRUE(adapter_.OpenPort());
    EXPECT_EQ(script.initPath, "/dev/zero") << "the library reads it the same way";
    EXPECT_EQ(Logged(), (std::vector<std::string>{
                            "Settings file /dev/zero not read (not a regular file): its defaults apply",
                            "系统初始化成功"}));

    const fs::path optionIni = folder_ / "Option.ini";
    WriteFile(optionIni, "[SysOption]\r\nDoorlockPortNo=9000\r\n");
    fs::resize_file(optionIni, 2u << 20);
    TPortelloCore core(folder_.Path(), SystemClock(),
                       TVantrelExports{FakeEncodeInit, FakeEncodeExit, FakeMakeGuestCard, FakeReadCard,
                                       FakeClearCardData});
    EXPECT_EQ(core.SysOption.DoorlockPortNo, 8886);
    EXPECT_EQ(core.Option.ConfigFilePath, "");
    EXPECT_EQ(LoggedTexts(core.Log.FileName).at(0),
              "Settings file " + optionIni.string() + " not read (larger than 1 MiB): its defaults apply");
}

TEST_F(PortelloAdapterTest, ClosePortSucceedsWhateverTheLibrarySays) {
    script.exitResult = VT_COM_PORT_OPEN_ERROR;
    EXPECT_TRUE(adapter_.ClosePort());
    EXPECT_EQ(script.calls, std::vector<std::string>{"EncodeExit"});
    EXPECT_TRUE(Logged().empty());
}

TEST_F(PortelloAdapterTest, ResultTextsByTheLow16Bits) {
    struct Case {
        int32_t code;
        const char* key;
    };
    const Case cases[] = {{1, "rlOK"},          {-1, "rlCardPlace"},        {-8, "rlParameterInvalid"},
                          {65528, "rlParameterInvalid"}, {-13, "rlCardNotEmpty"}, {-17, "rlThisIsNewCard"},
                          {0, "rlUnKnown"},     {-18, "rlUnKnown"},         {2, "rlUnKnown"},
                          {0x10001, "rlOK"}};
    for (const Case& c : cases) {
        EXPECT_EQ(vt::ResultTextKey(c.code), c.key) << c.code;
        EXPECT_EQ(adapter_.GetResultText(c.code), Text(c.key)) << c.code;
        EXPECT_FALSE(adapter_.GetResultText(c.code).empty()) << "the shipped file has a text for " << c.key;
    }
}

TEST_F(PortelloAdapterTest, MissingResultTextFileEndsTheLineAfterTheFixedText) {
    fs::remove(folder_ / "Db/EncodeMsg.ini");
    script.clearResult = VT_CARD_PLACE;
    EXPECT_FALSE(adapter_.EraseCard());
    EXPECT_EQ(Logged(), std::vector<std::string>{"销卡失败："});
}

}  // namespace
}  // namespace portello::test
