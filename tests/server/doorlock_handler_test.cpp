// TDoorlockMessageHandler driven directly, without a socket: a scripted lock
// adapter, a settable clock, a real record store.
#include <gtest/gtest.h>

#include "protocols/DoorlockMessageHandlerUnit.h"
#include "store/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"
#include "InterfaceAdapterFakes.h"
#include "ServerTestSupport.h"
#include "settings/SysOptionUnit.h"

namespace portello::test {
namespace {

std::string Response(const std::string& code, const std::string& message, const std::string& cardNo) {
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
           "</ResultMessage><CardNo>" + cardNo + "</CardNo></DoorResponse>" + std::string(1, '\0');
}

struct RequestFields {
    std::string registerId = "REG-0001", building = "00", floor = "03", room = "08", guest = "张三";
    std::string checkInDate = "2008-03-15", checkInTime = "14:00:00";
    std::string checkOutDate = "2008-03-17", checkOutTime = "12:00:00";
    std::string isCopy = "0";
};

std::string IssueRequest(const RequestFields& f, const std::string& type = "IssueCard") {
    return "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<DoorRequest type=\"" + type +
           "\">\r\n  <RequestID>77</RequestID>\r\n  <RegisterId>" + f.registerId + "</RegisterId>\r\n  <Building>" +
           f.building + "</Building>\r\n  <Floor>" + f.floor + "</Floor>\r\n  <RoomNo>" + f.room +
           "</RoomNo>\r\n  <GuestName>" + f.guest + "</GuestName>\r\n  <CheckInDate>" + f.checkInDate +
           "</CheckInDate>\r\n  <CheckInTime>" + f.checkInTime + "</CheckInTime>\r\n  <CheckOutDate>" +
           f.checkOutDate + "</CheckOutDate>\r\n  <CheckOutTime>" + f.checkOutTime + "</CheckOutTime>\r\n  <IsCopy>" +
           f.isCopy + "</IsCopy>\r\n</DoorRequest>";
}

std::string IssueRequestWithGuest(const std::string& guest) {
    RequestFields fields;
    fields.guest = guest;
    return IssueRequest(fields);
}

class DoorlockHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareProgramFolder(folder_.Path());
        store_.SetDatabaseFileName(folder_ / "Client.db");
        ASSERT_TRUE(store_.Open());
        clock_.Now = At(2008, 3, 15, 14, 2, 30);
    }

    // Handles one request; answers the bytes written.
    std::string Handle(const std::string& text) {
        BufferConnection connection;
        TDoorlockMessageHandler handler(context_);
        handler.HandleMessage(connection, text);
        EXPECT_LE(connection.writes, 1);
        return connection.written;
    }
    // The log's texts after the request's own line(s).
    std::vector<std::string> LoggedAfterRequest() {
        std::vector<std::string> texts = LoggedTexts(log_.FileName);
        auto it = std::find(texts.begin(), texts.end(), "执行操作->");
        return {it, texts.end()};
    }
    std::vector<TIssueRecord> Records() { return StoredIssueRecords(folder_ / "Client.db"); }
    std::vector<std::vector<std::string>> Rooms() { return StoredRoomCheckIns(folder_ / "Client.db"); }
    // Nothing happened beyond the request's first log lines.
    void ExpectNothingDone(std::size_t logLines) {
        EXPECT_TRUE(doorlock_.Issues.empty());
        EXPECT_EQ(doorlock_.Reads + doorlock_.Erases, 0);
        EXPECT_TRUE(Rooms().empty());
        EXPECT_TRUE(Records().empty());
        std::vector<std::string> texts = LoggedTexts(log_.FileName);
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::string& t) { return t.starts_with("收到消息") || t == "执行操作->"; }),
                  static_cast<long>(logLines));
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "完成一次操作"), texts.end());
    }

    TempFolder folder_;
    FakeClock clock_;
    TLogFile log_{folder_ / "test.LOG", clock_.Clock()};
    TSysOption options_{folder_ / "Option.ini"};
    TDoorlockRecordManager store_{log_};
    FakeDoorlock doorlock_;
    TServerContext context_{options_, log_, store_, &doorlock_, clock_.Clock()};
};

TEST_F(DoorlockHandlerTest, ExactResponseAndLogOfEveryKind) {
    struct Case {
        const char* type;
        bool succeed;
        std::string response;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"IssueCard", true, Response("200", "发卡成功", "78571413"), {"执行操作->", "房间(08)发卡成功", "完成一次操作"}},
        {"IssueCard", false, Response("500", "发卡失败", "0"), {"执行操作->", "房间(08)发卡失败", "完成一次操作"}},
        {"ReadCard", true, Response("200", "读卡成功", "78571413"),
         {"执行操作->", "读卡成功，卡号为：78571413", "完成一次操作"}},
        {"ReadCard", false, Response("500", "读卡失败", "0"), {"执行操作->", "读卡失败", "完成一次操作"}},
        {"EraseCard", true, Response("200", "注销卡成功 ", "0"), {"执行操作->", "注销卡成功", "完成一次操作"}},
        {"EraseCard", false, Response("500", "注销卡失败 ", "0"), {"执行操作->", "注销卡失败", "完成一次操作"}},
    };
    for (const Case& c : cases) {
        fs::remove(log_.FileName);
        doorlock_.Succeed = c.succeed;
        std::string request = IssueRequest({}, c.type);
        EXPECT_EQ(Handle(request), c.response) << c.type << " " << c.succeed;
        EXPECT_EQ(LoggedAfterRequest(), c.log) << c.type << " " << c.succeed;
        EXPECT_EQ(ReadFile(log_.FileName).substr(20, request.size() + 16), "收到消息: \r\n" + request);
    }
    EXPECT_EQ(doorlock_.Issues.size(), 2u);
    EXPECT_EQ(doorlock_.Reads, 2);
    EXPECT_EQ(doorlock_.Erases, 2);
}

TEST_F(DoorlockHandlerTest, DelaysMoveCheckInEarlierAndCheckOutLater) {
    options_.DelayMinutes = 30;
    options_.DelayMinutes2 = 15;
    options_.SaveDoorlockRecord = true;
    Handle(IssueRequest({}));
    ASSERT_EQ(doorlock_.Issues.size(), 1u);
    const FakeDoorlock::Issue& issue = doorlock_.Issues[0];
    EXPECT_EQ(issue.Start, At(2008, 3, 15, 13, 30));
    EXPECT_EQ(issue.End, At(2008, 3, 17, 12, 15));
    EXPECT_EQ(issue.RegisterId, "REG-0001");
    EXPECT_EQ(issue.BuildingCode, "00");
    EXPECT_EQ(issue.FloorCode, "03");
    EXPECT_EQ(issue.RoomNo, "08");
    EXPECT_EQ(issue.GuestName, "张三");
    EXPECT_FALSE(issue.IsCopy);
    EXPECT_TRUE(Rooms().empty()) << "without UseNativeDoorlockDb no room is kept";
    EXPECT_EQ(Records(), (std::vector<TIssueRecord>{{"REG-0001", "78571413", "000308", 1, At(2008, 3, 15, 13, 30),
                                                     At(2008, 3, 15, 13, 30), At(2008, 3, 17, 12, 15), false, "张三",
                                                     At(2008, 3, 15, 14, 2, 30)}}));

    options_.DelayMinutes = -10;  // a negative setting moves the other way
    options_.DelayMinutes2 = -5;
    Handle(IssueRequest({}));
    EXPECT_EQ(doorlock_.Issues[1].Start, At(2008, 3, 15, 14, 10));
    EXPECT_EQ(doorlock_.Issues[1].End, At(2008, 3, 17, 11, 55));
}

TEST_F(DoorlockHandlerTest, NewCardWithNativeDbStartsNowAndRemembersTheStart) {
    options_.UseNativeDoorlockDb = true;
    options_.DelayMinutes = 30;
    Handle(IssueRequest({}));
    ASSERT_EQ(doorlock_.Issues.size(), 1u);
    EXPECT_EQ(doorlock_.Issues[0].Start, At(2008, 3, 15, 13, 32, 30));  // now − 30 minutes, not the check-in
    EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{{"000308", "2008-03-15 13:32:30"}}));
    std::vector<std::string> log = LoggedAfterRequest();
    EXPECT_NE(std::find(log.begin(), log.end(), "新建房间000308"), log.end());

    // A failed new card leaves the stored time alone.
    doorlock_.Succeed = false;
    clock_.Now = At(2008, 3, 16, 10, 0);
    Handle(IssueRequest({}));
    EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{{"000308", "2008-03-15 13:32:30"}}));
}

TEST_F(DoorlockHandlerTest, CopyCardStartsAtTheStoredTimeAndLeavesItAlone) {
    options_.UseNativeDoorlockDb = true;
    options_.DelayMinutes = 30;
    Sql(folder_ / "Client.db", "insert into T_Room values('000308', '2008-03-14 18:20:00')");
    RequestFields copy;
    copy.isCopy = "1";
    EXPECT_EQ(Handle(IssueRequest(copy)), Response("200", "发卡成功", "78571413"));
    ASSERT_EQ(doorlock_.Issues.size(), 1u);
    EXPECT_EQ(doorlock_.Issues[0].Start, At(2008, 3, 14, 18, 20));
    EXPECT_TRUE(doorlock_.Issues[0].IsCopy);
    EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{{"000308", "2008-03-14 18:20:00"}}));
}

TEST_F(DoorlockHandlerTest, CopyCardForAnUnknownRoomAddsItBeforeTheIssueEvenWhenItFails) {
    options_.UseNativeDoorlockDb = true;
    options_.SaveDoorlockRecord = true;
    options_.DelayMinutes = 30;
    doorlock_.Succeed = false;
    RequestFields copy;
    copy.isCopy = "True";
    EXPECT_EQ(Handle(IssueRequest(copy)), Response("500", "发卡失败", "0"));
    EXPECT_EQ(doorlock_.Issues.at(0).Start, At(2008, 3, 15, 13, 32, 30));
    EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{{"000308", "2008-03-15 13:32:30"}}));
    EXPECT_EQ(LoggedAfterRequest(),
              (std::vector<std::string>{"执行操作->", "新建房间000308", "房间(08)发卡失败", "完成一次操作"}));
    // The failed attempt is recorded with card number 0.
    auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].CardNo, "0");
    EXPECT_TRUE(records[0].IsCopy);
}

TEST_F(DoorlockHandlerTest, RoomKeyWithAnApostropheIsLookedUpLikeAnyOther) {
    options_.UseNativeDoorlockDb = true;
    Sql(folder_ / "Client.db", "insert into T_Room values('A''103', '2008-03-10 12:00:00')");
    RequestFields copy;
    copy.building = "A'";
    copy.floor = "1";
    copy.room = "03";
    copy.isCopy = "1";
    Handle(IssueRequest(copy));
    EXPECT_EQ(doorlock_.Issues.at(0).Start, At(2008, 3, 10, 12, 0));
    // In XML the apostrophe may also come as a reference.
    copy.building = "A&apos;";
    Handle(IssueRequest(copy));
    EXPECT_EQ(doorlock_.Issues.at(1).Start, At(2008, 3, 10, 12, 0));
    EXPECT_EQ(Rooms().size(), 1u);
}

TEST_F(DoorlockHandlerTest, CopyFlagTexts) {
    struct Case {
        const char* text;
        bool isCopy;
    };
    const Case cases[] = {{"1", true},     {"0", false},  {"-1", true},  {"$10", true}, {"True", true},
                          {"TRUE", true},  {"true", true}, {"False", false}, {"yes", false}, {"", false},
                          {"Truex", false}};
    for (const Case& c : cases) {
        RequestFields fields;
        fields.isCopy = c.text;
        doorlock_.Issues.clear();
        Handle(IssueRequest(fields));
        ASSERT_EQ(doorlock_.Issues.size(), 1u) << c.text;
        EXPECT_EQ(doorlock_.Issues[0].IsCopy, c.isCopy) << c.text;
    }
}

TEST_F(DoorlockHandlerTest, TypeIsTrimmedAndCaseSensitiveItsNameIsNot) {
    EXPECT_EQ(Handle(IssueRequest({}, " \tIssueCard \r\n")), Response("200", "发卡成功", "78571413"));
    EXPECT_EQ(Handle("<Anything TYPE=\"ReadCard\"><a/><b>text</b></Anything>"),
              Response("200", "读卡成功", "78571413"));
    EXPECT_EQ(Handle("<x tYpE='EraseCard'/>"), Response("200", "注销卡成功 ", "0"));
    EXPECT_EQ(doorlock_.Issues.size(), 1u);

    // Other values, a missing type and a different case get no response, but the
    // request counts as done.
    for (const char* request : {"<x type=\"issuecard\"/>", "<x type=\"\"/>", "<x kind=\"ReadCard\"/>",
                                "<x type=\"Read Card\"/>"}) {
        fs::remove(log_.FileName);
        EXPECT_EQ(Handle(request), "") << request;
        EXPECT_EQ(LoggedAfterRequest(), (std::vector<std::string>{"执行操作->", "完成一次操作"})) << request;
    }
    EXPECT_EQ(doorlock_.Reads, 1);
}

TEST_F(DoorlockHandlerTest, RequestsThatCannotBeCarriedOutGetNoResponse) {
    RequestFields lateCheckOut;
    lateCheckOut.checkOutTime = "25:00:00";
    RequestFields badCheckIn;
    badCheckIn.checkInDate = "2008-02-30";
    std::string tenChildren = IssueRequest({});
    tenChildren.replace(tenChildren.find("<IsCopy>"), tenChildren.find("</IsCopy>") + 9 - tenChildren.find("<IsCopy>"),
                        "");
    struct Case {
        const char* what;
        std::string request;
        std::size_t logLines;  // 收到消息 alone, or with 执行操作->
    };
    const Case cases[] = {
        {"empty text", "", 1},
        {"not XML", "IssueCard please", 1},
        {"unclosed root", "<DoorRequest type=\"IssueCard\">", 1},
        {"mismatched tags", "<a type=\"ReadCard\"><b></a>", 1},
        {"check-out 25:00:00", IssueRequest(lateCheckOut), 2},
        {"30 February", IssueRequest(badCheckIn), 2},
        {"position 10 missing", tenChildren, 2},
        {"no children", "<r type=\"IssueCard\"/>", 2},
        // Not well-formed, though a tolerant reader finds a root in it.
        {"text before the root", "garbage<DoorRequest type=\"ReadCard\"/>", 1},
        {"text after the root", "<DoorRequest type=\"ReadCard\"/>text", 1},
        {"a reference after the root", "<DoorRequest type=\"ReadCard\"/>&amp;", 1},
        {"two top-level elements", "<DoorRequest type=\"ReadCard\"/><DoorRequest type=\"EraseCard\"/>", 1},
        {"an attribute twice", "<DoorRequest type=\"ReadCard\" type=\"EraseCard\"/>", 1},
        {"'<' in an attribute value", "<DoorRequest type=\"ReadCard\" note=\"a<b\"/>", 1},
        // Characters XML does not allow, referenced or written, in values and attributes.
        {"surrogate reference", IssueRequestWithGuest("&#xD800;"), 1},
        {"reference past U+10FFFF", IssueRequestWithGuest("&#x110000;"), 1},
        {"reference that wraps round to 'A'", IssueRequestWithGuest("&#4294967361;"), 1},
        {"reference to 0 (would cut the value)", IssueRequestWithGuest("Ann&#0;a"), 1},
        {"reference to a control character", IssueRequestWithGuest("&#1;"), 1},
        {"reference to U+FFFE", IssueRequestWithGuest("&#xFFFE;"), 1},
        {"written control character", IssueRequestWithGuest("Ann\x01"), 1},
        {"written U+FFFF", IssueRequestWithGuest("Ann\xEF\xBF\xBF"), 1},
        {"invalid UTF-8", IssueRequestWithGuest("Ann\xFF"), 1},
        {"encoded surrogate", IssueRequestWithGuest("Ann\xED\xA0\x80"), 1},
        {"reference in an attribute", "<DoorRequest type=\"ReadCard\" note=\"&#0;\"/>", 1},
    };
    for (const Case& c : cases) {
        fs::remove(log_.FileName);
        BufferConnection connection;
        TDoorlockMessageHandler handler(context_);
        EXPECT_THROW(handler.HandleMessage(connection, c.request), TRequestError) << c.what;
        EXPECT_EQ(connection.written, "") << c.what;
        ExpectNothingDone(c.logLines);
    }
}

// A card keeps its years as year - 2000 in one byte: a start or end outside 2000
// to 2255, as requested or as the delays move it, is refused like an unreadable
// date, before the card or the store is touched. The edges themselves are issued.
TEST_F(DoorlockHandlerTest, TimesACardCannotCarryGetNoResponse) {
    struct Case {
        const char* what;
        std::string checkIn, checkOut;  // "yyyy-MM-dd hh:mm:ss"
        int delay = 0, delay2 = 0;
        bool nativeDb = false;
        TDateTime now = At(2008, 3, 15, 14, 2, 30);
        bool issued = false;
    };
    const Case cases[] = {
        {"the edges", "2000-01-01 00:00:00", "2255-12-31 23:59:59", 0, 0, false, {}, true},
        {"check-out in 1999", "2008-03-15 14:00:00", "1999-12-31 23:59:59"},
        {"check-out in 2256", "2008-03-15 14:00:00", "2256-01-01 00:00:00"},
        {"check-in in 1999", "1999-12-31 23:59:59", "2008-03-17 12:00:00"},
        {"DelayMinutes moves the start into 1999", "2000-01-01 00:10:00", "2008-03-17 12:00:00", 30},
        {"DelayMinutes2 moves the end into 2256", "2008-03-15 14:00:00", "2255-12-31 23:50:00", 0, 15},
        {"a negative DelayMinutes2 moves the end into 1999", "2000-01-01 00:00:00", "2000-01-01 00:10:00", 0, -15},
        // With the native database the card starts now minus DelayMinutes; the
        // check-in is only recorded.
        {"native: check-in in 1999 is not on the card", "1999-12-31 23:59:59", "2008-03-17 12:00:00", 0, 0, true,
         At(2008, 3, 15, 14, 2, 30), true},
        {"native: DelayMinutes moves now into 1999", "2008-03-15 14:00:00", "2008-03-17 12:00:00", 30, 0, true,
         At(2000, 1, 1, 0, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log_.FileName);
        Sql(folder_ / "Client.db", "delete from T_Room; delete from T_IssueCardRecord");
        doorlock_.Issues.clear();
        options_.DelayMinutes = c.delay;
        options_.DelayMinutes2 = c.delay2;
        options_.UseNativeDoorlockDb = c.nativeDb;
        options_.SaveDoorlockRecord = true;
        clock_.Now = c.now == TDateTime{} ? At(2008, 3, 15, 14, 2, 30) : c.now;
        RequestFields fields;
        fields.isCopy = "1";  // with the native database: a copy for a room not yet known
        fields.checkInDate = c.checkIn.substr(0, 10), fields.checkInTime = c.checkIn.substr(11);
        fields.checkOutDate = c.checkOut.substr(0, 10), fields.checkOutTime = c.checkOut.substr(11);
        if (c.issued) {
            EXPECT_EQ(Handle(IssueRequest(fields)), Response("200", "发卡成功", "78571413"));
            EXPECT_EQ(doorlock_.Issues.size(), 1u);
            continue;
        }
        BufferConnection connection;
        TDoorlockMessageHandler handler(context_);
        EXPECT_THROW(handler.HandleMessage(connection, IssueRequest(fields)), TRequestError);
        EXPECT_EQ(connection.written, "");
        ExpectNothingDone(2);
    }
}

TEST_F(DoorlockHandlerTest, ValuesHaveReferencesResolvedAndAreNotTrimmed) {
    options_.UseNativeDoorlockDb = true;
    RequestFields fields;
    fields.guest = "  &lt;王&amp;&#x5F20;&#19977;&gt; ";
    fields.room = "<![CDATA[0302]]>";
    fields.checkInDate = "\n   2008-03-15\n";
    Handle(IssueRequest(fields));
    ASSERT_EQ(doorlock_.Issues.size(), 1u);
    EXPECT_EQ(doorlock_.Issues[0].GuestName, "  <王&张三> ");
    EXPECT_EQ(doorlock_.Issues[0].RoomNo, "0302");
    EXPECT_EQ(Rooms().at(0).at(0), "00030302");

    fields = {};
    fields.guest = " ";  // blanks only: still the value
    Handle(IssueRequest(fields));
    EXPECT_EQ(doorlock_.Issues.at(1).GuestName, " ");

    // The edges of the characters XML allows; "&#X41;" (capital X) is no reference.
    fields.guest = "&#9;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;&#X41;";
    Handle(IssueRequest(fields));
    EXPECT_EQ(doorlock_.Issues.at(2).GuestName,
              "\t\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF&#X41;");
}

TEST_F(DoorlockHandlerTest, ChildrenCountByPositionWhateverTheirNames) {
    // Text that is not white space counts as a child and shifts the positions.
    std::string request =
        "<r type=\"IssueCard\"><h/>REG<b>01</b><f>02</f><n>0101</n><g>李四</g><d>2008-03-15</d><t>14:00:00</t>"
        "<d>2008-03-17</d><t>12:00:00</t><c>0</c><extra>ignored</extra></r>";
    Handle(request);
    ASSERT_EQ(doorlock_.Issues.size(), 1u);
    EXPECT_EQ(doorlock_.Issues[0].RegisterId, "REG");
    EXPECT_EQ(doorlock_.Issues[0].BuildingCode, "01");
    EXPECT_EQ(doorlock_.Issues[0].RoomNo, "0101");
    EXPECT_EQ(doorlock_.Issues[0].End, At(2008, 3, 17, 12, 0));
}

TEST_F(DoorlockHandlerTest, DocumentTypeDefinitionsAreNotExpanded) {
    std::string request =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<r type=\"IssueCard\"><h/><i>&b;</i><b>00</b><f>03</f><n>08</n><g>&b;</g><d>2008-03-15</d>"
        "<t>14:00:00</t><d>2008-03-17</d><t>12:00:00</t><c>0</c></r>";
    Handle(request);
    ASSERT_EQ(doorlock_.Issues.size(), 1u);
    EXPECT_EQ(doorlock_.Issues[0].GuestName, "&b;");
}

TEST_F(DoorlockHandlerTest, WithoutAnAdapterEveryCardOperationFails) {
    context_.Doorlock = nullptr;
    options_.SaveDoorlockRecord = true;
    EXPECT_EQ(Handle(IssueRequest({})), Response("500", "发卡失败", "0"));
    EXPECT_EQ(Handle("<r type=\"ReadCard\"/>"), Response("500", "读卡失败", "0"));
    EXPECT_EQ(Handle("<r type=\"EraseCard\"/>"), Response("500", "注销卡失败 ", "0"));
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(DoorlockHandlerTest, StoreErrorsDoNotChangeTheResponse) {
    fs::remove(folder_ / "Client.db");
    TDoorlockRecordManager missing(log_);
    missing.SetDatabaseFileName(folder_ / "Client.db");
    TServerContext context{options_, log_, missing, &doorlock_, clock_.Clock()};
    options_.UseNativeDoorlockDb = true;
    options_.SaveDoorlockRecord = true;
    BufferConnection connection;
    TDoorlockMessageHandler(context).HandleMessage(connection, IssueRequest({}));
    EXPECT_EQ(connection.written, Response("200", "发卡成功", "78571413"));
    std::vector<std::string> log = LoggedAfterRequest();
    // The room's time and the issue row are one write: one error line.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "执行操作->");
    EXPECT_EQ(log[2], "房间(08)发卡成功");
    EXPECT_EQ(log[3], "完成一次操作");
    EXPECT_FALSE(fs::exists(folder_ / "Client.db"));
}

}  // namespace
}  // namespace portello::test
