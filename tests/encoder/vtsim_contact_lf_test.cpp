// vtsim contact, temic, onewire and m1eeprom, run as a person would: the cards,
// keys and faults they put on the workstation behave as their names promise when
// the library uses them.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "drivers/sle4442_driver.h"
#include "drivers/t5557_driver.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "support/vtsim_runner.h"
#include "vantrel.h"

namespace {

using vt::test::RunVtsim;

class VtsimContactLf : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        vt::ResetSessionForTesting();
        vt::Session().systemPassword = {0xE6, 0x94, 0x2B, 0x7D};  // Pass 7D2B94E6
    }
    static void vtsim(const std::string& args) {
        auto [status, out] = RunVtsim(args);
        ASSERT_EQ(status, 0) << args << "\n" << out;
    }
    static int16_t writeGuest(int16_t (*writer)(int16_t*, int16_t*, uint8_t)) {
        std::array<int16_t, 8> identity{};
        std::array<int16_t, 64> record{};
        for (int i = 0; i < 64; ++i) record[i] = static_cast<int16_t>(i);
        return writer(identity.data(), record.data(), 4);
    }
};

TEST_F(VtsimContactLf, ContactCardsBehaveAsTheirNamesSay) {
    vt::Session().port = 2;
    vtsim("contact attach 2");
    const std::pair<const char*, int16_t> cases[] = {
        {"blank 0C4F81", VT_OK},
        {"blank 0C4F81 --pass 01020304", VT_OK},  // the SLE4442 writer does not compare passwords
        {"foreign 0C4F81", VT_PASS_ERROR},
        {"bad-check 0C4F81", VT_CARD_USE_FOR_SYS},
        {"factory", VT_CARD_USE_FOR_SYS},
    };
    for (const auto& [put, expected] : cases) {
        vtsim(std::string("contact put ") + put);
        EXPECT_EQ(writeGuest(&vt::IcWriteRecord), expected) << put;
    }
    vtsim("contact put blank 0C4F81");
    ASSERT_EQ(writeGuest(&vt::IcWriteRecord), VT_OK);
    auto decoded = RunVtsim("contact decode");
    EXPECT_NE(decoded.second.find("4 guest card"), std::string::npos) << decoded.second;
    EXPECT_NE(decoded.second.find("identity   0C4F81"), std::string::npos) << decoded.second;
    auto dump = RunVtsim("contact dump");
    EXPECT_NE(dump.second.find("PSC attempts left: 3"), std::string::npos) << dump.second;

    vtsim("contact fault read-fail-after 0");
    std::array<int16_t, 64> record{};
    EXPECT_EQ(vt::IcReadRecord(record.data()), VT_CARD_PLACE);
    vtsim("contact fault clear");
    EXPECT_EQ(vt::IcReadRecord(record.data()), VT_OK);
    EXPECT_EQ(RunVtsim("contact put blank 0C4F").first, 2) << "an identity has three bytes";
}

TEST_F(VtsimContactLf, T5557CardsBehaveAsTheirNamesSay) {
    vt::Session().port = 1;
    vtsim("temic attach 1");
    const std::pair<const char*, int16_t> cases[] = {
        {"blank 3E07", VT_OK},
        {"foreign 3E07", VT_PASS_ERROR},
        {"blank 3E07 --pass 01020304", VT_PASS_ERROR},
        {"factory", VT_CARD_USE_FOR_SYS},
    };
    for (const auto& [put, expected] : cases) {
        vtsim(std::string("temic put ") + put);
        EXPECT_EQ(writeGuest(&vt::T57WriteRecord), expected) << put;
    }
    vtsim("temic put blank 3E07");
    vtsim("temic fault weak-write 4");
    EXPECT_EQ(writeGuest(&vt::T57WriteRecord), VT_READ_WRITE_ERROR);
    auto status = RunVtsim("temic status");
    EXPECT_NE(status.second.find("1 short, 4 long"), std::string::npos) << status.second;
}

TEST_F(VtsimContactLf, TouchMemoryKeysAndTheirFaultReachTM_ReadSn) {
    vtsim("onewire attach 5");
    vtsim("onewire put 6C2D110A0000");
    vtsim("onewire fault corrupt-bit 20");
    std::array<int16_t, 8> data{5};
    ASSERT_EQ(TM_ReadSn(data.data()), VT_OK);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x6C);
    EXPECT_NE(RunVtsim("onewire status").second.find("reads    2"), std::string::npos);

    vtsim("onewire put-rom 016C2D110A000000");  // a wrong CRC-8
    data = {5};
    EXPECT_EQ(TM_ReadSn(data.data()), VT_READ_WRITE_ERROR);
}

TEST_F(VtsimContactLf, TheLockDeviceEepromShowsTheErase) {
    vt::Session().port = 3;
    vtsim("m1eeprom attach 3 --fill AB");
    vtsim("m1eeprom fault stop A4 30");
    EXPECT_EQ(MF_EraseA1208Eep(), VT_READ_WRITE_ERROR);
    auto shown = RunVtsim("m1eeprom show A4").second;
    EXPECT_NE(shown.find("20  00000000000000000000000000000000"), std::string::npos) << shown;
    EXPECT_NE(shown.find("30  ABABABABABABABABABABABABABABABAB"), std::string::npos) << shown;
}

}  // namespace
