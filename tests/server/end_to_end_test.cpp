// Portello's core on the simulated workstation, driven over real TCP the way a
// PMS drives it: a prepared Mifare card on the encoder, the encoder library
// behind the lock adapter, the record store and the day's log in a program
// folder prepared like an installation.
#include <gtest/gtest.h>

#include <cstdlib>

#include "InterfaceModeUnit.h"
#include "PmsClient.h"
#include "PortelloCoreUnit.h"
#include "ServerTestSupport.h"
#include "mifare/mifare_encoder_state.h"
#include "vantrel.h"

namespace portello::test {
namespace {

using namespace std::chrono_literals;

// The card's serial: identity words 92, 145, 14, 167.
constexpr vt::dev::MifareUid kUid = {0x5C, 0x91, 0x0E, 0xA7};
constexpr int64_t kIdentity = 167000000 + 14 * 10000 + 145 * 100 + 92;

std::string Response(const std::string& code, const std::string& message, int64_t cardNo) {
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
           "</ResultMessage><CardNo>" + std::to_string(cardNo) + "</CardNo></DoorResponse>";
}

// What the encoder library reads back from the card on the encoder.
struct CardOnEncoder {
    vt_result result;
    int16_t kind, room;
    std::vector<int16_t> start, end;
};

CardOnEncoder ReadBack() {
    int16_t cardId[8] = {}, areaNo[1] = {}, areaList1[4] = {}, areaList2[4] = {}, rooms[12] = {}, copyFlag[1] = {},
            kind[1] = {}, aux[4] = {}, reserved[8] = {}, start[6] = {}, end[6] = {};
    vt_result result = ::ReadCard(cardId, reserved, areaNo, areaList1, areaList2, rooms, copyFlag, kind, aux, start, end);
    return {result, kind[0], rooms[0], {start, start + 5}, {end, end + 5}};
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_DEVICE_DIR", (folder_ / "devices").c_str(), 1);
        ::setenv("VANTREL_BRIDGES", "sim", 1);
        PrepareProgramFolder(program_);
        fs::copy_file(InstallFile("Zarimo.ini"), program_ / "Zarimo.ini");  // Mifare encoder on COM1
        WriteFile(program_ / "Option.ini",
                  "[DoorlockOption]\r\nConfigFilePath=" + (program_ / "Zarimo.ini").string() +
                      "\r\nDelayMinutes=30\r\nDelayMinutes2=15\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n");
        Encoder([](vt::dev::MifareEncoderState& s) {
            s.port = 1;
            s.placeCard(vt::dev::MifareClassic1K::Factory(kUid));
        });
        clock_.Now = At(2008, 3, 15, 14, 2, 30);
    }
    void TearDown() override {
        core_.reset();
        ::unsetenv("VANTREL_DEVICE_DIR");
    }

    // Start-up as the program does it, then the card is prepared for this
    // system the way the lock-management software prepares factory cards.
    void StartCore() {
        core_ = std::make_unique<TPortelloCore>(program_, clock_.Clock());
        InterfaceMode = DoorlockInterface;
        ASSERT_TRUE(core_->TCPServer.Start(0)) << core_->TCPServer.LastError();
        int16_t prepare[11] = {1, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(M1EncryptCard_fx(prepare), VT_OK);
    }
    void Encoder(const std::function<void(vt::dev::MifareEncoderState&)>& change) {
        vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [&](vt::dev::MifareEncoderState& s) {
            change(s);
            return true;
        });
    }
    // The response is written before the handler's last log line: taking the
    // request lock afterwards waits until the request is done.
    pms::TReply Send(const std::string& request) {
        pms::TReply reply = pms::SendRequest("127.0.0.1", core_->TCPServer.Port(), request, 30s);
        std::lock_guard done(RequestLock());
        return reply;
    }
    pms::TIssueCardFields Stay() const {
        return {"REG-0001", "00", "03", "08", "张三", "2008-03-15", "14:00:00", "2008-03-17", "12:00:00", false};
    }
    std::vector<std::string> Logged() { return LoggedTexts(core_->Log.FileName); }
    bool Logged(const std::string& text) {
        auto texts = Logged();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::vector<std::vector<std::string>> Sql(const std::string& sql) { return test::Sql(program_ / "Client.db", sql); }

    TempFolder folder_;
    fs::path program_ = folder_ / "program";
    FakeClock clock_;
    std::unique_ptr<TPortelloCore> core_;
};

TEST_F(EndToEndTest, IssueReadAndEraseAGuestCard) {
    StartCore();
    EXPECT_TRUE(Logged("系统初始化成功"));
    const int64_t cardNo = kIdentity + 8;

    pms::TReply issued = Send(pms::IssueCardRequest(Stay()));
    ASSERT_TRUE(issued.Answered);
    EXPECT_EQ(issued.Response, Response("200", "发卡成功", cardNo));
    // A new card with the record store on starts now − 30 minutes; checkout + 15.
    CardOnEncoder card = ReadBack();
    ASSERT_EQ(card.result, VT_OK);
    EXPECT_EQ(card.kind, 4);
    EXPECT_EQ(card.room, 8);
    EXPECT_EQ(card.start, (std::vector<int16_t>{2008, 3, 15, 13, 32}));
    EXPECT_EQ(card.end, (std::vector<int16_t>{2008, 3, 17, 12, 15}));
    EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"),
              (std::vector<std::vector<std::string>>{{"000308", "2008-03-15 13:32:30"}}));
    EXPECT_EQ(Sql("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
                  "GuestName, OpratingTime from T_IssueCardRecord"),
              (std::vector<std::vector<std::string>>{{"REG-0001", std::to_string(cardNo), "000308", "1",
                                                      "2008-03-15 13:32:30", "2008-03-15 13:30:00",
                                                      "2008-03-17 12:15:00", "0", "张三", "2008-03-15 14:02:30"}}));

    EXPECT_EQ(Send(pms::ReadCardRequest()).Response, Response("200", "读卡成功", cardNo));
    EXPECT_EQ(Send(pms::EraseCardRequest()).Response, Response("200", "注销卡成功 ", 0));
    // An erased card reads as an empty card: its number is the identity alone.
    EXPECT_EQ(Send(pms::ReadCardRequest()).Response, Response("200", "读卡成功", kIdentity));
    EXPECT_EQ(ReadBack().kind, 20);

    for (const std::string& line :
         {"发卡成功,卡号为:," + std::to_string(cardNo), std::string("房间(08)发卡成功"), std::string("新建房间000308"),
          "读卡成功,卡号为:," + std::to_string(cardNo), "读卡成功，卡号为：" + std::to_string(cardNo),
          std::string("销卡成功"), std::string("注销卡成功")})
        EXPECT_TRUE(Logged(line)) << line;
}

TEST_F(EndToEndTest, DelaysApplyToTheRequestTimesWithoutTheRecordStore) {
    StartCore();
    core_->SysOption.UseNativeDoorlockDb = false;
    EXPECT_EQ(Send(pms::IssueCardRequest(Stay())).Response, Response("200", "发卡成功", kIdentity + 8));
    CardOnEncoder card = ReadBack();
    EXPECT_EQ(card.start, (std::vector<int16_t>{2008, 3, 15, 13, 30}));
    EXPECT_EQ(card.end, (std::vector<int16_t>{2008, 3, 17, 12, 15}));
    EXPECT_TRUE(Sql("select * from T_Room").empty());
}

TEST_F(EndToEndTest, CopyCardStartsAtTheStoredCheckIn) {
    StartCore();
    Sql("insert into T_Room values('000308', '2008-03-14 18:20:00')");
    pms::TIssueCardFields copy = Stay();
    copy.IsCopy = true;
    EXPECT_EQ(Send(pms::IssueCardRequest(copy)).Response, Response("200", "发卡成功", kIdentity + 8));
    EXPECT_EQ(ReadBack().start, (std::vector<int16_t>{2008, 3, 14, 18, 20}));
    EXPECT_EQ(Sql("select LastCheckInTime from T_Room"), std::vector<std::vector<std::string>>{{"2008-03-14 18:20:00"}});
}

TEST_F(EndToEndTest, NoCardOnTheEncoderIsAFailedIssueStillRecorded) {
    StartCore();
    Encoder([](vt::dev::MifareEncoderState& s) { s.removeCard(); });
    EXPECT_EQ(Send(pms::IssueCardRequest(Stay())).Response, Response("500", "发卡失败", 0));
    EXPECT_EQ(Send(pms::ReadCardRequest()).Response, Response("500", "读卡失败", 0));
    std::string noCard = core_->Doorlock.GetResultText(VT_CARD_PLACE);
    EXPECT_FALSE(noCard.empty());
    EXPECT_TRUE(Logged("发卡失败：" + noCard));
    EXPECT_TRUE(Logged("读卡失败：" + noCard));
    EXPECT_EQ(Sql("select CardNo from T_IssueCardRecord"), std::vector<std::vector<std::string>>{{"0"}});
    EXPECT_TRUE(Sql("select * from T_Room").empty()) << "a failed new card stores no check-in";
}

TEST_F(EndToEndTest, UnreadableCheckOutClosesTheConnectionAndTouchesNothing) {
    StartCore();
    auto before = vt::dev::ReadMifareEncoder(vt::dev::DeviceFolder()).card->chip.memory();
    pms::TIssueCardFields late = Stay();
    late.CheckOutTime = "25:00:00";
    pms::TReply reply = Send(pms::IssueCardRequest(late));
    EXPECT_FALSE(reply.Answered);
    EXPECT_EQ(reply.Response, "");
    EXPECT_EQ(vt::dev::ReadMifareEncoder(vt::dev::DeviceFolder()).card->chip.memory(), before);
    EXPECT_TRUE(Sql("select * from T_Room").empty());
    EXPECT_TRUE(Sql("select * from T_IssueCardRecord").empty());
    std::vector<std::string> texts = Logged();
    EXPECT_EQ(texts.back(), "执行操作->");
}

TEST_F(EndToEndTest, MissingDatabaseStillIssuesTheCard) {
    fs::remove(program_ / "Client.db");
    StartCore();
    std::size_t before = Logged().size();  // start-up logged the failed open
    EXPECT_EQ(Send(pms::IssueCardRequest(Stay())).Response, Response("200", "发卡成功", kIdentity + 8));
    std::vector<std::string> texts = Logged();
    std::vector<std::string> request(texts.begin() + static_cast<long>(before), texts.end());
    // 收到消息 + the request, 执行操作->, the adapter's line, one error each for
    // SetLastCheckInTime and AddIssueRecord, the room line, 完成一次操作.
    ASSERT_EQ(request.size(), 8u);
    EXPECT_EQ(request[2], "执行操作->");
    EXPECT_TRUE(request[3].starts_with("发卡成功,卡号为:,"));
    EXPECT_EQ(request[6], "房间(08)发卡成功");
    EXPECT_EQ(request[7], "完成一次操作");
    EXPECT_FALSE(fs::exists(program_ / "Client.db"));
}

}  // namespace
}  // namespace portello::test
