// TPoliceMessageHandler driven directly, without a socket: a police adapter with
// guests waiting, the day's log in a private folder.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "store/DoorlockRecordManagerUnit.h"
#include "InterfaceAdapterFakes.h"
#include "settings/LogFileUnit.h"
#include "protocols/PoliceMessageHandlerUnit.h"
#include "ServerTestSupport.h"
#include "settings/SysOptionUnit.h"

namespace portello::test {
namespace {

const std::string kZero(1, '\0');
const std::string kEmptyResponse = "<PoliceResponse></PoliceResponse>";

const std::string kSampleGuestText =
    "<Guest><RoomNo>000308</RoomNo><EnterTime>2008-03-15 14:00:00</EnterTime><IdCardTypeID>11</IdCardTypeID>"
    "<IdCardNo>110101198001010011</IdCardNo><Name>张三</Name><Nationality>汉</Nationality><GenderID>1</GenderID>"
    "<SalutationID>2</SalutationID><CountryCode>CHN</CountryCode><ProvinceCode>11</ProvinceCode>"
    "<Address>北京市东城区1号</Address><Birthday>1980-01-01</Birthday></Guest>";

class PoliceHandlerTest : public ::testing::Test {
protected:
    std::string Handle(const std::string& text) {
        BufferConnection connection;
        TPoliceMessageHandler handler(context_);
        handler.HandleMessage(connection, text);
        EXPECT_EQ(connection.writes, 1);
        return connection.written;
    }
    std::vector<std::string> Logged() { return LoggedTexts(log_.FileName); }

    TempFolder folder_;
    TSysOption options_{folder_ / "Option.ini"};
    TLogFile log_{folder_ / "20080315.LOG"};
    TDoorlockRecordManager store_{log_};
    FakePolice police_;
    TServerContext context_{options_, log_, store_, nullptr, SystemClock(), nullptr, &police_};
};

TEST_F(PoliceHandlerTest, AnswersTheNextGuestAndLogsTheResponse) {
    police_.Waiting = {SampleGuest()};
    const std::string response = "<PoliceResponse>" + kSampleGuestText + "</PoliceResponse>";
    EXPECT_EQ(Handle("<PoliceRequest/>"), response + kZero);
    EXPECT_EQ(police_.Asked, 1);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"收到消息: ", "<PoliceRequest/>", "返回结果: ", response}));
}

TEST_F(PoliceHandlerTest, NoGuestOrNoAdapterGivesTheEmptyResponse) {
    EXPECT_EQ(Handle(""), kEmptyResponse + kZero);  // the request's content is not examined
    EXPECT_EQ(Logged(), (std::vector<std::string>{"收到消息: ", "", "返回结果: ", kEmptyResponse}));

    context_.Police = nullptr;
    EXPECT_EQ(Handle("not even XML <"), kEmptyResponse + kZero);
    EXPECT_EQ(police_.Asked, 1);
}

TEST_F(PoliceHandlerTest, SalutationIsGenderPlusOneAndIdCardTypeAlways11) {
    struct Case {
        std::string gender, idCardType, salutation;
    } cases[] = {{"0", "", "1"}, {"1", "99", "2"}, {"-1", "11", "0"}, {"+5", "abc", "6"}, {"2147483647", "1", "2147483648"}};
    for (const Case& c : cases) {
        TPoliceGuest guest = SampleGuest();
        guest.GenderID = c.gender;
        guest.IdCardTypeID = c.idCardType;
        std::string text = PoliceGuestText(guest);
        EXPECT_NE(text.find("<IdCardTypeID>11</IdCardTypeID>"), std::string::npos) << c.gender;
        EXPECT_NE(text.find("<GenderID>" + c.gender + "</GenderID><SalutationID>" + c.salutation + "</SalutationID>"),
                  std::string::npos)
            << c.gender;
    }
}

TEST_F(PoliceHandlerTest, GenderThatIsNoDecimalIntegerEndsTheRequestWithoutResponse) {
    for (const std::string gender : {"M", "", " 1", "0x1", "$1", "1.0", "99999999999"}) {
        std::filesystem::remove(log_.FileName);
        TPoliceGuest guest = SampleGuest();
        guest.GenderID = gender;
        police_.Waiting = {guest};
        BufferConnection connection;
        TPoliceMessageHandler handler(context_);
        EXPECT_THROW(handler.HandleMessage(connection, "<R/>"), TRequestError) << gender;
        EXPECT_EQ(connection.writes, 0);
        EXPECT_EQ(Logged(), (std::vector<std::string>{"收到消息: ", "<R/>"}));
    }
}

// Guests' names and addresses come from the PMS: characters that XML reserves are
// escaped, so the response stays one document with the values as they were.
TEST_F(PoliceHandlerTest, ValuesWithXmlSpecialCharactersAreEscaped) {
    TPoliceGuest guest = SampleGuest();
    guest.Name = "Tom & \"Jerry\" <O'Brien>";
    guest.Address = "</Address><Injected>1</Injected><Address>";
    police_.Waiting = {guest};
    std::string written = Handle("<R/>");
    EXPECT_NE(written.find("<Name>Tom &amp; &quot;Jerry&quot; &lt;O&apos;Brien&gt;</Name>"), std::string::npos);
    EXPECT_NE(written.find("<Address>&lt;/Address&gt;&lt;Injected&gt;1&lt;/Injected&gt;&lt;Address&gt;</Address>"),
              std::string::npos);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(written.c_str()));
    pugi::xml_node parsed = document.child("PoliceResponse").child("Guest");
    EXPECT_EQ(std::string(parsed.child("Name").text().get()), guest.Name);
    EXPECT_EQ(std::string(parsed.child("Address").text().get()), guest.Address);
    EXPECT_EQ(std::distance(parsed.children().begin(), parsed.children().end()), 12);
}

}  // namespace
}  // namespace portello::test
