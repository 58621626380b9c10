#include "result_text/result_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ResultTextTest, NamesEveryResultCodeByItsLow16Bits) {
    const struct {
        int32_t result;
        const char* key;
    } cases[] = {
        {1, "rlOK"},         {-1, "rlCardPlace"},         {-8, "rlParameterInvalid"},
        {-11, "rlPortUseingError"}, {-17, "rlThisIsNewCard"}, {0, "rlUnKnown"},
        {2, "rlUnKnown"},    {20, "rlUnKnown"},           {-18, "rlUnKnown"},
        {-32768, "rlUnKnown"}, {65528, "rlParameterInvalid"}, {0x10001, "rlOK"},
    };
    for (const auto& c : cases) EXPECT_EQ(vt::ResultTextKey(c.result), c.key) << "result " << c.result;
}

// The texts shipped with the programs cover every key the programs look up, so no
// result is ever shown as an empty box.
TEST(ResultTextTest, ShippedTextsCoverEveryCode) {
    const auto ini = std::filesystem::path(VANTREL_SOURCE_DIR) / "common/result_text/EncodeMsg.ini";
    ASSERT_TRUE(std::filesystem::exists(ini));
    for (int32_t code = -18; code <= 1; ++code)
        EXPECT_FALSE(vt::ResultText(ini, code).empty()) << "code " << code;
}

TEST(ResultTextTest, MissingFileGivesEmptyText) { EXPECT_EQ(vt::ResultText("/nonexistent/Db/EncodeMsg.ini", 1), ""); }

}  // namespace
