// TMemberMessageHandler driven directly, without a socket: a scripted member
// adapter, the day's log in a private folder.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "store/DoorlockRecordManagerUnit.h"
#include "InterfaceAdapterFakes.h"
#include "settings/LogFileUnit.h"
#include "protocols/MemberMessageHandlerUnit.h"
#include "ServerTestSupport.h"
#include "settings/SysOptionUnit.h"

namespace portello::test {
namespace {

const std::string kZero(1, '\0');

std::string Request(const std::string& type, const std::vector<std::string>& elements) {
    std::string text = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<MemberRequest type=\"" + type + "\">\r\n";
    for (std::size_t i = 0; i < elements.size(); ++i)
        text += "  <P" + std::to_string(i) + ">" + elements[i] + "</P" + std::to_string(i) + ">\r\n";
    return text + "</MemberRequest>";
}

std::string Response(const std::string& code, const std::string& message, const std::string& cardNo,
                     const std::string& expire = "", const std::string& guest = "", const std::string& score = "",
                     const std::string& password = "") {
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
           "</ResultMessage><CardNo>" + cardNo + "</CardNo><ExpireDate>" + expire + "</ExpireDate><GuestName>" +
           guest + "</GuestName><Score>" + score + "</Score><Password>" + password + "</Password></DoorResponse>" +
           kZero;
}

class MemberHandlerTest : public ::testing::Test {
protected:
    // Handles one request; answers the bytes written.
    std::string Handle(const std::string& text) {
        BufferConnection connection;
        TMemberMessageHandler handler(context_);
        handler.HandleMessage(connection, text);
        EXPECT_LE(connection.writes, 1);
        return connection.written;
    }
    // The request fails: no response, and the log keeps only the request.
    void ExpectNoResponse(const std::string& text) {
        SCOPED_TRACE(text);
        BufferConnection connection;
        TMemberMessageHandler handler(context_);
        EXPECT_THROW(handler.HandleMessage(connection, text), TRequestError);
        EXPECT_EQ(connection.writes, 0);
        ExpectOnlyRequestLogged(text);
    }
    void ExpectOnlyRequestLogged(const std::string& text) {
        std::vector<std::string> expected{"收到消息: "};
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            expected.push_back(text.substr(start, end - start));
        expected.push_back(text.substr(start));
        EXPECT_EQ(LoggedTexts(log_.FileName), expected);
    }
    std::string LastLogged() { return LoggedTexts(log_.FileName).back(); }

    TempFolder folder_;
    TSysOption options_{folder_ / "Option.ini"};
    TLogFile log_{folder_ / "20080315.LOG"};
    TDoorlockRecordManager store_{log_};
    FakeMember member_;
    TServerContext context_{options_, log_, store_, nullptr, SystemClock(), &member_, nullptr};
};

TEST_F(MemberHandlerTest, WriteRequestPassesItsElementsAndChannel) {
    struct Case {
        std::vector<std::string> elements;
        FakeMember::Write expected;
    } cases[] = {
        {{"77", "A001", "", "", ""}, {"A001", "", "", "", -1}},                  // no channel: the hotel's card
        {{"77", "A001", "v2", "v3", "v4", "11"}, {"A001", "v2", "v3", "v4", 11}},  // the alliance card
        {{"77", "A001", "", "", "", "0x10"}, {"A001", "", "", "", 16}},
        {{"77", "A001", "", "", "", "$FF"}, {"A001", "", "", "", 255}},
        {{"77", "A001", "", "", "", "-7"}, {"A001", "", "", "", -7}},
        {{"77", "A001", "", "", "", "abc"}, {"A001", "", "", "", -1}},  // not an integer: the hotel's card
        {{"77", "A001", "", "", "", " 11"}, {"A001", "", "", "", -1}},
        {{"77", " A 001 ", "&amp;", "", ""}, {" A 001 ", "&", "", "", -1}},  // as it stands, references resolved
    };
    for (const Case& c : cases) {
        member_.Writes.clear();
        std::string response = Handle(Request("WriteMemberCard", c.elements));
        ASSERT_EQ(member_.Writes.size(), 1u) << c.elements[1];
        EXPECT_EQ(member_.Writes[0], c.expected) << c.elements.back();
        EXPECT_EQ(response, Response("200", "写卡成功", c.expected.CardNo));
    }
    EXPECT_EQ(LastLogged(), "写卡成功,卡号为: A 001 ");
}

TEST_F(MemberHandlerTest, WriteFailureAndMissingAdapterAnswer500WithTheCardNumber) {
    member_.Succeed = false;
    EXPECT_EQ(Handle(Request(" WriteMemberCard\t", {"77", "A001", "", "", ""})), Response("500", "写卡失败", "A001"));
    EXPECT_EQ(LastLogged(), "写卡失败,卡号为:A001");

    context_.Member = nullptr;
    EXPECT_EQ(Handle(Request("WriteMemberCard", {"77", "B002", "", "", ""})), Response("500", "写卡失败", "B002"));
    EXPECT_EQ(LastLogged(), "写卡失败,卡号为:B002");
}

TEST_F(MemberHandlerTest, ReadRequestTakesTheFlagAndChannel) {
    struct Case {
        std::vector<std::string> elements;
        FakeMember::Read expected;
    } cases[] = {
        {{"77", "1", "11"}, {true, 11}},
        {{"77", "0"}, {false, -1}},
        {{"77", "2", "x"}, {false, -1}},
        {{"77", "$1", "0xB"}, {true, 11}},
        {{"77", "-1", "-1"}, {false, -1}},
    };
    for (const Case& c : cases) {
        member_.Reads.clear();
        Handle(Request("ReadMemberCard", c.elements));
        ASSERT_EQ(member_.Reads.size(), 1u);
        EXPECT_EQ(member_.Reads[0], c.expected) << c.elements[1];
    }
}

TEST_F(MemberHandlerTest, ReadAnswersTheCardWithItsNumberFiltered) {
    EXPECT_EQ(Handle(Request("  ReadMemberCard ", {"77", "1"})),
              Response("200", "读卡成功", "1234AB", "2009-12-31", "李四", "1200", "654321"));
    EXPECT_EQ(LastLogged(), "读卡成功，卡号为：1234AB");
}

TEST_F(MemberHandlerTest, CardNumberKeepsOnlyAsciiLettersAndDigits) {
    EXPECT_EQ(MemberCardNumber("12 34-AB"), "1234AB");
    EXPECT_EQ(MemberCardNumber(" a.b_C:9/z\t"), "abC9z");
    EXPECT_EQ(MemberCardNumber("卡12号"), "12");
    EXPECT_EQ(MemberCardNumber("-- "), "");
}

TEST_F(MemberHandlerTest, FailedReadAnswersNothingOfWhatTheAdapterLeft) {
    member_.Succeed = false;
    EXPECT_EQ(Handle(Request("ReadMemberCard", {"77", "1"})), Response("500", "读卡失败", ""));
    EXPECT_EQ(LastLogged(), "读卡失败");

    context_.Member = nullptr;
    EXPECT_EQ(Handle(Request("ReadMemberCard", {"77", "1"})), Response("500", "读卡失败", ""));
}

TEST_F(MemberHandlerTest, MalformedRequestsGetNoResponse) {
    for (const std::string& text : {
             Request("WriteMemberCard", {"77", "A001", "", ""}),  // element 4 missing
             Request("WriteMemberCard", {}),
             Request("ReadMemberCard", {"77"}),            // the flag missing
             Request("ReadMemberCard", {"77", "a", "11"}),  // a flag that is no integer
             Request("ReadMemberCard", {"77", ""}),
             std::string("<MemberRequest type=\"ReadMemberCard\"><P0/>"),  // not a document
             std::string(),
         }) {
        std::filesystem::remove(log_.FileName);
        ExpectNoResponse(text);
    }
    EXPECT_TRUE(member_.Writes.empty());
    EXPECT_TRUE(member_.Reads.empty());
}

TEST_F(MemberHandlerTest, OtherTypesGetNoResponseAndNoFurtherLogLine) {
    for (const char* type : {"readmembercard", "WriteMemberCards", "", "ReadCard"}) {
        std::filesystem::remove(log_.FileName);
        std::string text = Request(type, {"77", "1", "11", "", ""});
        EXPECT_EQ(Handle(text), "") << type;
        ExpectOnlyRequestLogged(text);
    }
    EXPECT_TRUE(member_.Reads.empty());
    EXPECT_EQ(Handle("<R><P0/><P1>1</P1></R>"), "");  // no type attribute at all
}

// Values come from the PMS and from the adapter: characters that XML reserves are
// escaped, so the response stays one document with the values as they were.
TEST_F(MemberHandlerTest, ValuesWithXmlSpecialCharactersAreEscaped) {
    std::string written = Handle(Request("WriteMemberCard", {"77", "&lt;A&amp;1&gt;", "", "", ""}));
    EXPECT_EQ(member_.Writes.at(0).CardNo, "<A&1>");
    EXPECT_EQ(written, Response("200", "写卡成功", "&lt;A&amp;1&gt;"));

    member_.OnCard = {"AB-12", "p<w>d&\"'", "2009-12-31", "O'Neil \"Jr\" </GuestName><Score>9999", "7&8"};
    written = Handle(Request("ReadMemberCard", {"77", "1"}));
    EXPECT_EQ(written, Response("200", "读卡成功", "AB12", "2009-12-31",
                                "O&apos;Neil &quot;Jr&quot; &lt;/GuestName&gt;&lt;Score&gt;9999", "7&amp;8",
                                "p&lt;w&gt;d&amp;&quot;&apos;"));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(written.c_str()));
    pugi::xml_node root = document.child("DoorResponse");
    EXPECT_EQ(std::string(root.child("GuestName").text().get()), member_.OnCard.GuestName);
    EXPECT_EQ(std::string(root.child("Score").text().get()), "7&8");
    EXPECT_EQ(std::string(root.child("Password").text().get()), member_.OnCard.Password);
    EXPECT_EQ(std::distance(root.children().begin(), root.children().end()), 8);
}

}  // namespace
}  // namespace portello::test
