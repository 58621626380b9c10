#include "result_text/result_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ResultTextTest, NamesEveryResultCodeAndUnknownForTheRest) {
    const struct {
        std::int16_t code;
        const char* key;
    } cases[] = {
        {1, "rlOK"},           {-1, "rlCardPlace"},       {-8, "rlParameterInvalid"},
        {-11, "rlPortUseingError"}, {-17, "rlThisIsNewCard"}, {0, "rlUnKnown"},
        {2, "rlUnKnown"},      {20, "rlUnKnown"},         {-18, "rlUnKnown"},
        {-32768, "rlUnKnown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(vt::ResultKey(c.code), c.key) << "code " << c.code;
}

// The texts shipped with the programs cover every key the programs look up, so no
// result is ever shown as an empty box.
TEST(ResultTextTest, ShippedTextsCoverEveryCode) {
    const auto ini = std::filesystem::path(VANTREL_SOURCE_DIR) / "common/result_text/EncodeMsg.ini";
    ASSERT_TRUE(std::filesystem::exists(ini));
    for (int code = -18; code <= 1; ++code)
        EXPECT_FALSE(vt::ReadResultText(ini, static_cast<std::int16_t>(code)).empty()) << "code " << code;
}

TEST(ResultTextTest, MissingFileGivesEmptyText) {
    EXPECT_EQ(vt::ReadResultText("/nonexistent/Db/EncodeMsg.ini", 1), "");
    EXPECT_EQ(vt::EncodeMsgIniPath("/opt/portello"), std::filesystem::path("/opt/portello/Db/EncodeMsg.ini"));
}

}  // namespace
