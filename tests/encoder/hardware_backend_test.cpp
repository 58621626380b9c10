// On the hardware backend, every device this machine has no reader for answers
// so that the caller learns the encoder is unreachable: nobody may take a
// missing reader for a written card.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backend/device_backend.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

class HardwareWithoutReaders : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        ::setenv("VANTREL_SYSFS_ROOT", (scratch_.path() / "no-sysfs").c_str(), 1);  // no USB bridges either
        vt::dev::ReplaceBackendForTesting(&vt::dev::HardwareBackend());
        vt::ResetSessionForTesting();
        vt::Session().port = 1;
    }
    void TearDown() override {
        vt::dev::ReplaceBackendForTesting(nullptr);
        ::unsetenv("VANTREL_SYSFS_ROOT");
        EXPECT_FALSE(vt::dev::CollectorPortOpen());
        DeviceFolderFixture::TearDown();
    }
};

int16_t makeGuest() {
    int16_t cardId[8] = {}, rooms[12] = {301}, info[2] = {}, start[6] = {2026, 12, 15, 14, 0, 0},
            end[6] = {2026, 12, 16, 12, 0, 0};
    return MakeGuestCard(cardId, nullptr, 0, nullptr, nullptr, rooms, 1, info, nullptr, start, end);
}

int16_t readCard() {
    int16_t cardId[8], areaNo, a1[4], a2[4], rooms[12], copy, kind, start[6], end[6];
    return ReadCard(cardId, nullptr, &areaNo, a1, a2, rooms, &copy, &kind, nullptr, start, end);
}

int16_t clearCard() {
    int16_t cardId[8] = {};
    return ClearCardData(cardId);
}

TEST_F(HardwareWithoutReaders, EveryCardOperationAnswersEncoderUnreachable) {
    struct Case {
        int16_t technology;
        const char* what;
        std::function<int16_t()> run;
    };
    const Case cases[] = {
        {vt::kTechMifare, "make a Mifare guest card", makeGuest},
        {vt::kTechMifare, "read a Mifare card", readCard},
        {vt::kTechMifare, "clear a Mifare card", clearCard},
        {vt::kTechMifare, "read a Mifare data card", [] { return ReadDataCard(nullptr); }},
        {vt::kTechMifare, "erase the lock device's EEPROM", [] { return MF_EraseA1208Eep(); }},
        {vt::kTechSle4442, "make an SLE4442 guest card", makeGuest},
        {vt::kTechSle4442, "read an SLE4442 card", readCard},
        {vt::kTechSle4442, "read a 24C64 data card", [] { return ReadDataCard(nullptr); }},
        {vt::kTechT5557, "make a T5557 guest card", makeGuest},
        {vt::kTechT5557, "read a T5557 card", readCard},
        {vt::kTechT5557, "read an AT88RF256 data card", [] { return ReadDataCard(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::Session().technology = c.technology;
        EXPECT_EQ(c.run(), VT_ENCODER_CONN);
    }
}

}  // namespace
