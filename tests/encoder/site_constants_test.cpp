// The optional site file overrides the compiled-in constants key by key.
#include "cards/site_constants.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

TEST(SiteConstants, AMissingFileGivesTheDefaults) {
    vt::test::ScratchDir dir;
    vt::SiteConstants c = vt::LoadSiteConstants(dir.path() / "absent.ini");
    vt::SiteConstants d = vt::DefaultSiteConstants();
    EXPECT_EQ(c.checkMask, d.checkMask);
    EXPECT_EQ(c.desKey, d.desKey);
    EXPECT_EQ(c.cardPassword, d.cardPassword);
}

TEST(SiteConstants, WellFormedValuesOverrideAndMalformedOnesKeepTheDefault) {
    vt::test::ScratchDir dir;
    auto file = dir.write("site.ini",
                          "[site]\n"
                          "CheckMask=0x11\n"             // changed (hex)
                          "ScrambleImageMask=200\n"      // changed (decimal)
                          "ScrambleRotation=8\n"         // out of 1..7: ignored
                          "ScramblePrefixLength=28\n"    // out of 0..27: ignored
                          "KeyMask=0x1G\n"               // not a number: ignored
                          "KeyRotation=\n"               // empty: ignored
                          "CardPassword=A1B2\n"          // changed
                          "PscConstant=A1B2\n"           // wrong length: ignored
                          "T5557Password=0102030X\n"     // not hexadecimal: ignored
                          "DesKey=000102030405060708090A0B0C0D0E\n");
    vt::SiteConstants c = vt::LoadSiteConstants(file);
    vt::SiteConstants d = vt::DefaultSiteConstants();
    EXPECT_EQ(c.checkMask, 0x11);
    EXPECT_EQ(c.scrambleImageMask, 200);
    EXPECT_EQ(c.scrambleRotation, d.scrambleRotation);
    EXPECT_EQ(c.scramblePrefixLength, d.scramblePrefixLength);
    EXPECT_EQ(c.keyMask, d.keyMask);
    EXPECT_EQ(c.keyRotation, d.keyRotation);
    EXPECT_EQ(c.cardPassword, (std::array<uint8_t, 2>{0xA1, 0xB2}));
    EXPECT_EQ(c.pscConstant, d.pscConstant);
    EXPECT_EQ(c.t5557Password, d.t5557Password);
    EXPECT_EQ(c.desKey, (std::array<uint8_t, 15>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(c.scramblePrefixMask, d.scramblePrefixMask);  // absent key
}

}  // namespace
