// Portello's core on the simulated workstation, driven over real TCP the way a
// PMS drives it: a prepared Mifare card on the encoder, the encoder library
// behind the lock adapter, the record store and the day's log in a program
// folder prepared like an installation.
#include "PortelloOnWorkstation.h"

namespace portello::test {
namespace {

class EndToEndTest : public PortelloOnWorkstation {
protected:
    // Start-up as the program does it, then the card is prepared for this
    // system the way the lock-management software prepares factory cards.
    void StartCore() { StartWithPreparedCard(); }

    using PortelloOnWorkstation::Logged;
    bool Logged(const std::string& text) {
        auto texts = Logged();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(EndToEndTest, IssueReadAndEraseAGuestCard) {
    StartCore();
    EXPECT_TRUE(Logged("系统初始化成功"));
    const int64_t cardNo = kCardIdentity + 8;

    pms::TReply issued = Send(pms::IssueCardRequest(Stay()));
    ASSERT_TRUE(issued.Answered);
    EXPECT_EQ(issued.Response, DoorResponse("200", "发卡成功", cardNo));
    // A new card with the record store on starts now − 30 minutes; checkout + 15.
    CardOnEncoder card = ReadBackCard();
    ASSERT_EQ(card.result, VT_OK);
    EXPECT_EQ(card.kind, 4);
    EXPECT_EQ(card.room, 8);
    EXPECT_EQ(card.start, (std::vector<int16_t>{2008, 3, 15, 13, 32}));
    EXPECT_EQ(card.end, (std::vector<int16_t>{2008, 3, 17, 12, 15}));
    EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"),
              (std::vector<std::vector<std::string>>{{"000308", "2008-03-15 13:32:30"}}));
    EXPECT_EQ(IssueRecordsOf(Sql(SelectIssueRows())),
              (std::vector<TIssueRecord>{{"REG-0001", std::to_string(cardNo), "000308", 1, At(2008, 3, 15, 13, 32, 30),
                                          At(2008, 3, 15, 13, 30), At(2008, 3, 17, 12, 15), false, "张三",
                                          At(2008, 3, 15, 14, 2, 30)}}));

    EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("200", "读卡成功", cardNo));
    EXPECT_EQ(Send(pms::EraseCardRequest()).Response, DoorResponse("200", "注销卡成功 ", 0));
    // An erased card reads as an empty card: its number is the identity alone.
    EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("200", "读卡成功", kCardIdentity));
    EXPECT_EQ(ReadBackCard().kind, 20);

    for (const std::string& line :
         {"发卡成功,卡号为:," + std::to_string(cardNo), std::string("房间(08)发卡成功"), std::string("新建房间000308"),
          "读卡成功,卡号为:," + std::to_string(cardNo), "读卡成功，卡号为：" + std::to_string(cardNo),
          std::string("销卡成功"), std::string("注销卡成功")})
        EXPECT_TRUE(Logged(line)) << line;
}

TEST_F(EndToEndTest, DelaysApplyToTheRequestTimesWithoutTheRecordStore) {
    StartCore();
    core_->SysOption.UseNativeDoorlockDb = false;
    EXPECT_EQ(Send(pms::IssueCardRequest(Stay())).Response, DoorResponse("200", "发卡成功", kCardIdentity + 8));
    CardOnEncoder card = ReadBackCard();
    EXPECT_EQ(card.start, (std::vector<int16_t>{2008, 3, 15, 13, 30}));
    EXPECT_EQ(card.end, (std::vector<int16_t>{2008, 3, 17, 12, 15}));
    EXPECT_TRUE(Sql("select * from T_Room").empty());
}

TEST_F(EndToEndTest, CopyCardStartsAtTheStoredCheckIn) {
    StartCore();
    Sql("insert into T_Room values('000308', '2008-03-14 18:20:00')");
    pms::TIssueCardFields copy = Stay();
    copy.IsCopy = true;
    EXPECT_EQ(Send(pms::IssueCardRequest(copy)).Response, DoorResponse("200", "发卡成功", kCardIdentity + 8));
    EXPECT_EQ(ReadBackCard().start, (std::vector<int16_t>{2008, 3, 14, 18, 20}));
    EXPECT_EQ(Sql("select LastCheckInTime from T_Room"), std::vector<std::vector<std::string>>{{"2008-03-14 18:20:00"}});
}

TEST_F(EndToEndTest, NoCardOnTheEncoderIsAFailedIssueStillRecorded) {
    StartCore();
    Encoder([](vt::dev::MifareEncoderState& s) { s.removeCard(); });
    EXPECT_EQ(Send(pms::IssueCardRequest(Stay())).Response, DoorResponse("500", "发卡失败", 0));
    EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("500", "读卡失败", 0));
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
    ASSERT_GE(before, 1u);
    EXPECT_TRUE(core_->Store.Down());
    EXPECT_EQ(Send(pms::IssueCardRequest(Stay())).Response, DoorResponse("200", "发卡成功", kCardIdentity + 8));
    std::vector<std::string> texts = Logged();
    std::vector<std::string> request(texts.begin() + static_cast<long>(before), texts.end());
    // 收到消息 + the request, 执行操作->, the adapter's line, the room line,
    // 完成一次操作: the store is down since the start, the row waits in the
    // outbox without another wait or error.
    ASSERT_EQ(request.size(), 6u) << ::testing::PrintToString(request);
    EXPECT_EQ(request[2], "执行操作->");
    EXPECT_TRUE(request[3].starts_with("发卡成功,卡号为:,"));
    EXPECT_EQ(request[4], "房间(08)发卡成功");
    EXPECT_EQ(request[5], "完成一次操作");
    EXPECT_EQ(core_->Store.PendingWrites(), 1u);
    EXPECT_FALSE(fs::exists(program_ / "Client.db"));
}

}  // namespace
}  // namespace portello::test
