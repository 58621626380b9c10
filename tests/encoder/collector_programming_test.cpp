// PDA_SetTime and PDA_SetRoomNumber on the simulated collector and against a
// lock device library that misbehaves in ways the collector cannot: what is
// opened, sent, paused and closed, in which order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collection/collector_programming.h"
#include "encoder/lock_log_workstation.h"

namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;

class MockLockDevice : public vt::dev::LockDeviceLibrary {
public:
    MOCK_METHOD(int16_t, InitCommDev, (int16_t), (override));
    MOCK_METHOD(int16_t, T57_GetRdVer, (uint8_t*), (override));
    MOCK_METHOD(int16_t, Command57, (int16_t, int16_t, const uint8_t*, int16_t, int16_t, int16_t, uint8_t*), (override));
    MOCK_METHOD(int16_t, CloseCommDev, (int16_t), (override));
    MOCK_METHOD(int16_t, AT88RF256_12_Beep, (int16_t), (override));
    MOCK_METHOD(int16_t, AT88RF256_12_OpenCommPort, (int16_t), (override));
    MOCK_METHOD(int16_t, AT88RF256_12_ReadDataCard, (uint8_t*), (override));
    MOCK_METHOD(int16_t, AT88RF256_12_CloseCommPort, (), (override));
    MOCK_METHOD(int16_t, M1_OpenCommPort, (int16_t), (override));
    MOCK_METHOD(int16_t, M1_ReadDataCard, (uint8_t*), (override));
    MOCK_METHOD(int16_t, M1_WrA1208EEP, (uint8_t, uint8_t, int16_t, const uint8_t*), (override));
    MOCK_METHOD(int16_t, M1_CloseCommPort, (), (override));
    MOCK_METHOD(int16_t, OpenPort, (int16_t, int32_t), (override));
    MOCK_METHOD(int16_t, SendData, (const uint8_t*, int16_t), (override));
    MOCK_METHOD(int16_t, WaitForCommRxd, (), (override));
    MOCK_METHOD(int16_t, ReceiveOneByte, (uint8_t*), (override));
    MOCK_METHOD(int16_t, PDA_RcvOpenDoorData, (uint8_t*), (override));
    MOCK_METHOD(int16_t, ClosePort, (), (override));
};

class CollectorProgramming : public vt::test::LockLogWorkstation {};

TEST_F(CollectorProgramming, TheYearWordIsShortenedOnlyOnceThePortIsOpen) {
    attachBridge("USB Data Pick Device", 7);
    MockLockDevice lib;
    std::array<int16_t, 6> dateTime = {2007, 5, 22, 14, 30, 5};
    InSequence order;
    EXPECT_CALL(lib, OpenPort(7, 2400)).WillOnce(Invoke([&](int16_t, int32_t) {
        EXPECT_EQ(dateTime[0], 2007);
        return 0;
    }));
    EXPECT_CALL(lib, SendData(_, 1)).WillOnce(Return(1)).WillOnce(Return(5));  // the second byte fails
    EXPECT_CALL(lib, ClosePort());
    EXPECT_EQ(vt::SetCollectorClock(dateTime.data(), lib), 5);
    EXPECT_EQ(dateTime[0], 7);
}

TEST_F(CollectorProgramming, WithoutTheCollectorFirstNothingIsOpenedOrChanged) {
    for (const char* first : {"", "Mifare Card Lock Device"}) {
        SCOPED_TRACE(first);
        vt::dev::DeviceFolder().remove(vt::dev::kBridgesDocument);
        if (*first) attachBridge(first, 3);
        MockLockDevice lib;
        EXPECT_CALL(lib, OpenPort(_, _)).Times(0);
        std::array<int16_t, 6> dateTime = {2007, 5, 22, 14, 30, 5};
        EXPECT_EQ(vt::SetCollectorClock(dateTime.data(), lib), VT_CORRESPONDENCE);
        EXPECT_EQ(dateTime[0], 2007);
        std::array<int16_t, 10> room{};
        EXPECT_EQ(vt::SetCollectorRoom(room.data(), lib), VT_CORRESPONDENCE);
    }
}

TEST_F(CollectorProgramming, AWaitThatEndsWithoutAByteEndsTheSearchInsideTheAcknowledgement) {
    attachBridge("USB Data Pick Device", 7);
    MockLockDevice lib;
    EXPECT_CALL(lib, OpenPort(7, 2400));
    EXPECT_CALL(lib, SendData(_, 1)).WillRepeatedly(Return(1));
    // Each attempt: the start byte and one more arrive, then nothing.
    EXPECT_CALL(lib, ReceiveOneByte(_)).WillRepeatedly(Return(0x53));
    std::vector<int16_t> waits = {1, 1, 0, 1, 1, 0, 1, 1, 0};
    std::size_t next = 0;
    EXPECT_CALL(lib, WaitForCommRxd()).WillRepeatedly(Invoke([&] { return waits.at(next++); }));
    EXPECT_CALL(lib, ClosePort());
    std::array<int16_t, 10> room{};
    EXPECT_EQ(vt::SetCollectorRoom(room.data(), lib), VT_CORRESPONDENCE);
    EXPECT_EQ(next, waits.size());
}

TEST_F(CollectorProgramming, PausesAreThoseOfEachCommand) {
    attachCollector();
    std::array<int16_t, 6> dateTime = {2007, 5, 22, 14, 30, 5};
    ASSERT_EQ(PDA_SetTime(dateTime.data()), VT_OK);
    std::vector<int> clockPauses(12, 1);
    clockPauses[0] = 10;  // before opening, then 1 ms after each of the 11 bytes
    EXPECT_EQ(Pauses(), clockPauses);

    Pauses().clear();
    std::array<int16_t, 10> room = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(PDA_SetRoomNumber(room.data()), VT_OK);
    EXPECT_EQ(Pauses(), (std::vector<int>{1, 1}));  // before opening and after closing
    EXPECT_EQ(vt::dev::CollectorStation().state().room, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CollectorProgramming, ClockFieldsAreBcdKeptToEightBits) {
    struct Case {
        int value;
        uint8_t bcd;
    };
    for (Case c : {Case{0, 0x00}, Case{9, 0x09}, Case{59, 0x59}, Case{99, 0x99}, Case{100, 0xA0}, Case{255, 0x95}})
        EXPECT_EQ(vt::BcdByte(c.value), c.bcd) << c.value;
}

TEST_F(CollectorProgramming, NullArgumentsAreRefused) {
    EXPECT_EQ(PDA_SetTime(nullptr), VT_PARAMETER_INVALID);
    EXPECT_EQ(PDA_SetRoomNumber(nullptr), VT_PARAMETER_INVALID);
}

}  // namespace
