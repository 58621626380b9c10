// The text conversions behind the settings and the protocols.
#include <gtest/gtest.h>

#include "values/Conversions.h"
#include "values/LocalDateTime.h"
#include "ServerTestSupport.h"

namespace portello::test {
namespace {

TEST(ConversionsTest, IntegersInDecimalAndHexadecimal) {
    struct Case {
        const char* text;
        std::optional<int32_t> expected;
    };
    const Case cases[] = {
        {"8886", 8886},     {"-5", -5},       {"+7", 7},           {"0x22B6", 8886},       {"$ff", 255},
        {"0XFF", 255},      {"$FFFFFFFF", -1}, {"$100000000", {}}, {"2147483647", INT32_MAX},
        {"2147483648", {}}, {"-2147483648", INT32_MIN},             {"", {}},               {"-", {}},
        {"0x", {}},         {"$", {}},        {" 5", {}},          {"5 ", {}},             {"1e3", {}},
        {"--5", {}},        {"$-5", {}},      {"0x+5", {}},        {"abc", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(ParseDecimal("$10"), std::nullopt);
    EXPECT_EQ(ParseDecimal("0302"), 302);
}

TEST(ConversionsTest, Utf8Validation) {
    struct Case {
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"发卡成功", true},
        {"\xF0\x9F\x94\x91", true},   // U+1F511, four bytes
        {"\xE5\x8F", false},          // cut short
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
        {"abc\x80", false},  // stray continuation byte
        {"\xB7\xA2\xBF\xA8", false},  // "发卡" in GB2312
    };
    for (const Case& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.wellFormed) << c.bytes;
}

TEST(ConversionsTest, TrimmingAndCaseFreeComparison) {
    EXPECT_EQ(TrimBlanksAndControls(" \t\r\n IssueCard \x01\x1F"), "IssueCard");
    EXPECT_EQ(TrimBlanksAndControls("   "), "");
    EXPECT_TRUE(EqualsIgnoreCase("TYPE", "type"));
    EXPECT_FALSE(EqualsIgnoreCase("type", "typ"));
    EXPECT_EQ(TruncateCharacters("发卡成功", 2), "发卡");
    EXPECT_EQ(OnOneLine("a\r\nb"), "a  b");
}

TEST(LocalDateTimeTest, RequestDatesAndTimes) {
    struct Case {
        const char* date;
        const char* time;
        std::optional<TDateTime> expected;
    };
    const Case cases[] = {
        {"2008-03-15", "14:00:00", At(2008, 3, 15, 14, 0)},
        {"2008-3-5", "9:05:07", At(2008, 3, 5, 9, 5, 7)},
        {"2008-03-15", "14:00", At(2008, 3, 15, 14, 0)},  // seconds may be left out
        {" 2008-03-15 ", " 23:59:59 ", At(2008, 3, 15, 23, 59, 59)},
        {"2008-02-29", "00:00:00", At(2008, 2, 29, 0, 0)},
        {"2007-02-29", "00:00:00", {}},
        {"2008-03-17", "25:00:00", {}},
        {"2008-03-17", "24:00:00", {}},
        {"2008-03-17", "12:60:00", {}},
        {"2008-13-01", "12:00:00", {}},
        {"2008-04-31", "12:00:00", {}},
        {"08-03-15", "12:00:00", {}},
        {"2008/03/15", "12:00:00", {}},
        {"2008-03-15", "12", {}},
        {"2008-03-15", "12:00:00:00", {}},
        {"2008-03-15", "", {}},
        {"", "12:00:00", {}},
        {"2008-03-15T12:00:00", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDateTime(c.date, c.time), c.expected) << c.date << " " << c.time;
}

TEST(LocalDateTimeTest, MinutesFormattingAndDatabaseForm) {
    EXPECT_EQ(FormatDateTime(AddMinutes(At(2008, 3, 15, 14, 0), -30)), "2008-03-15 13:30:00");
    EXPECT_EQ(FormatDateTime(AddMinutes(At(2008, 12, 31, 23, 50), 15)), "2009-01-01 00:05:00");
    EXPECT_EQ(FormatDateTime(AddMinutes(At(2008, 3, 1, 0, 10), -20)), "2008-02-29 23:50:00");
    TDateTime value = At(2026, 12, 15, 14, 0, 59);
    EXPECT_EQ(FromTm(ToTm(value)), value);
}

}  // namespace
}  // namespace portello::test
