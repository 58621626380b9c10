// Values that the member-card and police responses carry reach the peer's XML
// reader unchanged, whatever characters they hold.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "adapters/BasePoliceUnit.h"
#include "protocols/MemberMessageHandlerUnit.h"
#include "protocols/PoliceMessageHandlerUnit.h"

namespace portello::test {
namespace {

const std::string kValues[] = {
    "A001",  "Anna & Bo <VIP>", "say \"hi\" it's", "张三",
    "12\r34",  // a carriage return, which XML readers turn into a line feed unless escaped
    "line\r\nbreak", "tab\there", "\r",
};

std::string ReadBack(const std::string& document, const char* path) {
    pugi::xml_document parsed;
    EXPECT_TRUE(parsed.load_string(document.c_str())) << document;
    return parsed.select_node(path).node().text().as_string();
}

TEST(ResponseValues, MemberResponseFieldsReadBackUnchanged) {
    for (const std::string& value : kValues) {
        TMemberMessageHandler::TResponse response;
        response.CardNo = value;
        response.GuestName = value;
        const std::string document = response.Document();
        EXPECT_EQ(ReadBack(document, "/DoorResponse/CardNo"), value) << document;
        EXPECT_EQ(ReadBack(document, "/DoorResponse/GuestName"), value) << document;
    }
}

TEST(ResponseValues, PoliceGuestFieldsReadBackUnchanged) {
    for (const std::string& value : kValues) {
        TPoliceGuest guest;
        guest.GenderID = "1";
        guest.Name = value;
        guest.Address = value;
        const std::string document = PoliceGuestText(guest);
        EXPECT_EQ(ReadBack(document, "/Guest/Name"), value) << document;
        EXPECT_EQ(ReadBack(document, "/Guest/Address"), value) << document;
    }
}

}  // namespace
}  // namespace portello::test
