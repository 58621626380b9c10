// Portello's core in the police (2) and member-card (3) interface modes, driven
// over real TCP: the listener takes the mode's port from Option.ini and serves
// each connection with the mode's handler, here over stand-in adapters.
#include <gtest/gtest.h>

#include <cstdlib>

#include "InterfaceAdapterFakes.h"
#include "protocols/DoorlockMessageHandlerUnit.h"
#include "app/InterfaceModeUnit.h"
#include "protocols/MemberMessageHandlerUnit.h"
#include "PmsClient.h"
#include "protocols/PoliceMessageHandlerUnit.h"
#include "app/PortelloCoreUnit.h"
#include "ServerTestSupport.h"

namespace portello::test {
namespace {

using namespace std::chrono_literals;

const std::string kZero(1, '\0');

class InterfaceModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_DEVICE_DIR", (folder_ / "devices").c_str(), 1);
        PrepareProgramFolder(program_);
        // Each mode listens on its own port; 0 lets the system choose a free one.
        WriteFile(program_ / "Option.ini",
                  "[SysOption]\r\nDoorlockPortNo=1\r\nPolicePortNo=0\r\nMemberPortNo=0\r\n");
    }
    void TearDown() override {
        core_.reset();
        ::unsetenv("VANTREL_DEVICE_DIR");
    }

    void Start(int32_t mode) {
        core_ = std::make_unique<TPortelloCore>(program_);
        core_->Context.Member = &member_;
        core_->Context.Police = &police_;
        InterfaceMode = mode;
        ASSERT_TRUE(core_->TCPServer.Start(ListenerPortNo(mode, core_->SysOption))) << core_->TCPServer.LastError();
    }
    // The raw bytes of the answer, zero byte included, up to the server's close.
    std::string Send(const std::string& request) {
        pms::TReply reply = pms::SendRequest("127.0.0.1", core_->TCPServer.Port(), request, 30s);
        std::lock_guard done(RequestLock());
        return reply.Answered ? reply.Response + kZero : reply.Response;
    }

    TempFolder folder_;
    fs::path program_ = folder_ / "program";
    FakeMember member_;
    FakePolice police_;
    std::unique_ptr<TPortelloCore> core_;
};

TEST(InterfaceModes, EachModeHasItsHandler) {
    TempFolder folder;
    TSysOption options(folder / "Option.ini");
    TLogFile log(folder / "20080315.LOG");
    TDoorlockRecordManager store(log);
    TServerContext context{options, log, store};
    EXPECT_NE(dynamic_cast<TDoorlockMessageHandler*>(CreateRequestHandler(DoorlockInterface, context).get()), nullptr);
    EXPECT_NE(dynamic_cast<TPoliceMessageHandler*>(CreateRequestHandler(PoliceInterface, context).get()), nullptr);
    EXPECT_NE(dynamic_cast<TMemberMessageHandler*>(CreateRequestHandler(MemberInterface, context).get()), nullptr);
    EXPECT_EQ(CreateRequestHandler(0, context), nullptr);
}

TEST_F(InterfaceModesTest, MemberRequestsOverTcp) {
    Start(MemberInterface);
    EXPECT_EQ(Send("<MemberRequest type=\"WriteMemberCard\"><RequestID>1</RequestID><CardNo>A001</CardNo>"
                   "<V2/><V3/><V4/><Channel>11</Channel></MemberRequest>"),
              "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>写卡成功"
              "</ResultMessage><CardNo>A001</CardNo><ExpireDate></ExpireDate><GuestName></GuestName><Score></Score>"
              "<Password></Password></DoorResponse>" + kZero);
    EXPECT_EQ(member_.Writes, (std::vector<FakeMember::Write>{{"A001", "", "", "", 11}}));

    // The adapter reads "12 34-AB": the PMS gets 1234AB.
    EXPECT_EQ(Send("<MemberRequest type=\" ReadMemberCard \"><RequestID>2</RequestID><Flag>1</Flag>"
                   "</MemberRequest>"),
              "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功"
              "</ResultMessage><CardNo>1234AB</CardNo><ExpireDate>2009-12-31</ExpireDate><GuestName>李四</GuestName>"
              "<Score>1200</Score><Password>654321</Password></DoorResponse>" + kZero);
    EXPECT_EQ(member_.Reads, (std::vector<FakeMember::Read>{{true, -1}}));
    std::vector<std::string> logged = LoggedTexts(core_->Log.FileName);
    EXPECT_EQ(logged.back(), "读卡成功，卡号为：1234AB");

    // A flag that is no integer: the connection closes without an answer.
    EXPECT_EQ(Send("<MemberRequest type=\"ReadMemberCard\"><R>3</R><Flag>x</Flag></MemberRequest>"), "");
    EXPECT_EQ(member_.Reads.size(), 1u);
}

TEST_F(InterfaceModesTest, PoliceRequestsOverTcp) {
    TPoliceGuest guest = SampleGuest();
    guest.Name = "A&B";
    police_.Waiting = {guest};
    Start(PoliceInterface);
    EXPECT_EQ(Send("<PoliceRequest/>"),
              "<PoliceResponse><Guest><RoomNo>000308</RoomNo><EnterTime>2008-03-15 14:00:00</EnterTime>"
              "<IdCardTypeID>11</IdCardTypeID><IdCardNo>110101198001010011</IdCardNo><Name>A&amp;B</Name>"
              "<Nationality>汉</Nationality><GenderID>1</GenderID><SalutationID>2</SalutationID>"
              "<CountryCode>CHN</CountryCode><ProvinceCode>11</ProvinceCode><Address>北京市东城区1号</Address>"
              "<Birthday>1980-01-01</Birthday></Guest></PoliceResponse>" + kZero);
    EXPECT_EQ(Send("anything"), "<PoliceResponse></PoliceResponse>" + kZero);
    EXPECT_EQ(police_.Asked, 2);
}

}  // namespace
}  // namespace portello::test
