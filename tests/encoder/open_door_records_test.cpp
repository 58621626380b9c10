// ReadOneOpenDoorRecord over a collection buffer filled directly: which slots
// count as openings, what is handed out, and where the log ends.
#include <gtest/gtest.h>

#include <cstring>

#include "collection/collection_buffer.h"
#include "encoder/lock_log_workstation.h"

namespace {

using vt::test::OpenDoorRecord;

class OpenDoorRecords : public vt::test::LockLogWorkstation {
protected:
    // Loads a log as a successful read would.
    static void load(const std::string& text) {
        auto image = vt::dev::ParseLockLog(text).image;
        std::memcpy(vt::Collection().buffer.data(), image.data(), image.size());
        vt::CompleteCollection();
    }
    static std::vector<int16_t> kinds(const std::vector<OpenDoorRecord>& records) {
        std::vector<int16_t> out;
        for (const auto& r : records) out.push_back(r.kind);
        return out;
    }
};

TEST_F(OpenDoorRecords, BeforeAnyReadTheZeroBufferHoldsNoRecord) {
    OpenDoorRecord r;
    EXPECT_EQ(readRecord(r), VT_DATA_CARD_READ_OVER);
    EXPECT_EQ(r, OpenDoorRecord{});  // nothing written: every zero slot has kind 0
}

TEST_F(OpenDoorRecords, ThreeValidSlotsThenEmptyOnesGiveThreeRecordsThenTheEndForEver) {
    load("header 11 22 33\n"
         "4  2007-05-22 14:30 0A0B0C0D\n"
         "10 2007-05-22 18:05 00000001\n"
         "2  2008-01-01 00:00 FFFFFFFF\n"
         "zero\n");  // then erased slots (kind 15)
    OpenDoorRecord r;
    ASSERT_EQ(readRecord(r), VT_OK);
    EXPECT_EQ(r.header, 0x11);
    EXPECT_EQ(r.headerPair, (std::array<int16_t, 6>{0x22, 0x33, 0, 0, 0, 0}));
    EXPECT_EQ(r.kind, 4);
    EXPECT_EQ(r.when, (std::array<int16_t, 5>{2007, 5, 22, 14, 30}));
    EXPECT_EQ(r.lockBytes, (std::array<int16_t, 4>{0x0A, 0x0B, 0x0C, 0x0D}));
    ASSERT_EQ(readRecord(r), VT_OK);
    EXPECT_EQ(r.kind, 10);
    ASSERT_EQ(readRecord(r), VT_OK);
    EXPECT_EQ(r.when, (std::array<int16_t, 5>{2008, 1, 1, 0, 0}));
    EXPECT_EQ(r.lockBytes, (std::array<int16_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(readRecord(r), VT_DATA_CARD_READ_OVER);
    EXPECT_EQ(readRecord(r), VT_DATA_CARD_READ_OVER);
}

TEST_F(OpenDoorRecords, OnlyKindsTwoToTenAreOpenings) {
    std::string log;
    for (int kind = 0; kind <= 15; ++kind) log += std::to_string(kind) + " 2007-05-22 14:30 00000000\n";
    load(log);
    EXPECT_EQ(kinds(allRecords()), (std::vector<int16_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(OpenDoorRecords, DatesOutsideTheCalendarAreSkippedButTheHourIsNotChecked) {
    struct Case {
        const char* slot;
        bool handedOut;
    };
    const Case cases[] = {
        {"4 2007-00-22 14:30 00000000", false}, {"4 2007-13-22 14:30 00000000", false},
        {"4 2007-01-00 14:30 00000000", false}, {"4 2007-01-32 14:30 00000000", false},
        {"4 2007-01-31 14:60 00000000", false}, {"4 2007-12-31 14:59 00000000", true},
        {"4 2007-01-01 24:00 00000000", true},  {"4 2007-01-01 255:00 00000000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        load(c.slot);
        OpenDoorRecord r;
        EXPECT_EQ(readRecord(r), c.handedOut ? VT_OK : VT_DATA_CARD_READ_OVER);
    }
}

TEST_F(OpenDoorRecords, TheYearByteCountsFrom2000) {
    load("4 2007-05-22 24:30 00000000\n4 2255-05-22 14:30 00000000\n");
    auto records = allRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].when, (std::array<int16_t, 5>{2007, 5, 22, 24, 30}));
    EXPECT_EQ(records[1].when[0], 2255);
}

TEST_F(OpenDoorRecords, ASlotSkippedForItsDateHasAlreadyWrittenTheOutputs) {
    load("header 01 02 03\n9 2009-13-05 06:07 A1A2A3A4\n");
    OpenDoorRecord r;
    EXPECT_EQ(readRecord(r), VT_DATA_CARD_READ_OVER);
    EXPECT_EQ(r.kind, 9);
    EXPECT_EQ(r.when, (std::array<int16_t, 5>{9, 13, 5, 6, 7}));  // the year without 2000 added
    EXPECT_EQ(r.lockBytes, (std::array<int16_t, 4>{0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(r.header, 1);
}

TEST_F(OpenDoorRecords, TheSlotAt2047IsTheLastOneExamined) {
    std::string log;
    for (std::size_t i = 0; i + 1 < vt::dev::kLogSlots; ++i) log += "empty\n";
    load(log + "6 2010-02-03 04:05 01020304\n");
    auto& buffer = vt::Collection().buffer;
    ASSERT_EQ(buffer[2047 + 5], 0x62);
    // A slot past the limit is never examined.
    const uint8_t beyond[9] = {1, 2, 3, 4, 10, 0x41, 1, 1, 1};
    std::memcpy(buffer.data() + 2056, beyond, sizeof beyond);
    auto records = allRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, 6);
    EXPECT_EQ(vt::Collection().cursor, 2056);
}

TEST_F(OpenDoorRecords, ACursorAtOrBeyond2048EndsTheLog) {
    load("4 2007-05-22 14:30 00000000\n");
    for (int16_t cursor : {2048, 2049, 2600}) {
        vt::Collection().cursor = cursor;
        OpenDoorRecord r;
        EXPECT_EQ(readRecord(r), VT_DATA_CARD_READ_OVER) << cursor;
        EXPECT_EQ(vt::Collection().cursor, cursor);
    }
}

TEST_F(OpenDoorRecords, NullOutputsAreRefusedWithoutMovingTheCursor) {
    load("4 2007-05-22 14:30 00000000\n");
    int16_t header, pair[6], kind, when[5];
    EXPECT_EQ(ReadOneOpenDoorRecord(&header, nullptr, nullptr, nullptr, pair, &kind, when, nullptr),
              VT_PARAMETER_INVALID);
    EXPECT_EQ(vt::Collection().cursor, 256);
}

}  // namespace
