// vtsim mifare, run as a person would: the cards it puts on the encoder behave
// as their names promise when the library reads them.
#include <gtest/gtest.h>

#include <string>

#include "cards/card_record.h"
#include "mifare_workstation.h"
#include "support/vtsim_runner.h"
#include "vantrel.h"

namespace {

class VtsimMifare : public MifareWorkstation {
protected:
    // Runs vtsim with the arguments; returns its exit status and output.
    static std::pair<int, std::string> vtsim(const std::string& args) { return vt::test::RunVtsim(args); }
    static int16_t read(int16_t* identity) {
        vt::CardRecord record;
        return vt::MifareReadRecord(identity, record.data());
    }
};

TEST_F(VtsimMifare, CardsBehaveAsTheirNamesSay) {
    vt::Session().mifareSector = 2;
    struct Case {
        const char* put;
        int16_t read;
    } cases[] = {
        {"factory 01020304", VT_PASS_ERROR},
        {"prepared 01020304 --sector 2", VT_OK},
        {"blank 01020304 --sector 2", VT_CARD_USE_FOR_SYS},
        {"foreign 01020304 --sector 2", VT_PASS_ERROR},
    };
    ASSERT_EQ(vtsim("mifare attach 3").first, 0);
    for (const Case& c : cases) {
        auto [status, out] = vtsim(std::string("mifare put ") + c.put);
        ASSERT_EQ(status, 0) << out;
        int16_t identity[8];
        EXPECT_EQ(read(identity), c.read) << c.put;
        EXPECT_EQ(identity[0], 1) << c.put;
    }
    auto [status, out] = vtsim("mifare put prepared 01020304 --sector 2");
    ASSERT_EQ(status, 0) << out;
    auto decoded = vtsim("mifare decode --sector 2");
    EXPECT_NE(decoded.second.find("20 empty card"), std::string::npos) << decoded.second;
    EXPECT_EQ(vtsim("mifare put prepared 0102 --sector 2").first, 2) << "a UID has four bytes";
}

TEST_F(VtsimMifare, FaultsAndRemovalReachTheEncoder) {
    ASSERT_EQ(vtsim("mifare put prepared").first, 0);
    ASSERT_EQ(vtsim("mifare fault unreachable").first, 0);
    int16_t identity[8];
    EXPECT_EQ(read(identity), VT_ENCODER_CONN);
    ASSERT_EQ(vtsim("mifare fault clear").first, 0);
    EXPECT_EQ(read(identity), VT_OK);
    ASSERT_EQ(vtsim("mifare fault flip-bit 5 0").first, 0);
    EXPECT_EQ(read(identity), VT_CARD_USE_FOR_SYS);
    ASSERT_EQ(vtsim("mifare fault clear flip-bit").first, 0);
    ASSERT_EQ(vtsim("mifare remove").first, 0);
    EXPECT_EQ(read(identity), VT_CARD_PLACE);
    ASSERT_EQ(vtsim("mifare return").first, 0);
    EXPECT_EQ(read(identity), VT_OK);
    auto status = vtsim("mifare status");
    EXPECT_NE(status.second.find("faults   none"), std::string::npos) << status.second;
}

}  // namespace
