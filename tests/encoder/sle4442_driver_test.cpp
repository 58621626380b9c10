// The SLE4442 contact card driver on the simulated contact reader.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "simulated/simulated_backend.h"
#include "cards/protection.h"
#include "cards/site_constants.h"
#include "simulated/contact/contact_reader_station.h"
#include "simulated/contact/simulated_contact_reader.h"
#include "blank_cards.h"
#include "drivers/sle4442_driver.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

using vt::dev::ContactReaderFaults;
using vt::dev::ContactReaderStation;
using vt::dev::Sle4442;

constexpr int kPort = 2;
const std::array<uint8_t, 3> kIdentity{0x11, 0x22, 0x33};
const std::array<uint8_t, 4> kPassword{0xE6, 0x94, 0x2B, 0x7D};

std::array<uint8_t, 3> otherSystemsConstant() {
    auto k = vt::Site().pscConstant;
    k[1] ^= 0x5A;
    return k;
}

class Sle4442Driver : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        vt::ResetSessionForTesting();
        vt::Session().technology = vt::kTechSle4442;
        vt::Session().port = kPort;
        vt::Session().systemPassword = kPassword;
        station().attach(kPort);
        station().insert(vt::PrepareSle4442(kIdentity, vt::Site().pscConstant, kPassword));
    }
    void TearDown() override {
        // Every operation releases the reader, whatever its result.
        EXPECT_EQ(vt::ContactReaderHandle(), 0);
        EXPECT_EQ(simulatedReader().openReaders(), 0u);
        DeviceFolderFixture::TearDown();
    }
    static ContactReaderStation station() { return ContactReaderStation(); }
    static vt::dev::SimulatedContactReader& simulatedReader() {
        return vt::dev::SimulatedContactReaderLibrary();
    }
    static Sle4442 card() { return *station().sle4442(); }
    static std::array<uint8_t, 256> memory() {
        std::array<uint8_t, 256> m{};
        card().read(0, m.size(), m.data());
        return m;
    }
    // The card's image bytes 0..27 as stored, unscrambled.
    static vt::ImageBytes storedImage() {
        vt::ImageBytes image{};
        card().read(32, image.size(), image.data());
        vt::UnscrambleImage(image.data(), image.size());
        return image;
    }
    static std::array<int16_t, 64> guestRecord() {
        std::array<int16_t, 64> record{};
        for (int i = 0; i < 64; ++i) record[i] = static_cast<int16_t>(i);
        const int16_t dates[10] = {7, 5, 22, 14, 0, 7, 5, 23, 12, 0};
        for (int i = 0; i < 10; ++i) record[i] = dates[i];
        record[10] = 1;   // room 301, high byte
        record[11] = 45;  // low byte
        record[19] = 1;
        return record;
    }
    static ContactReaderFaults faults(std::function<void(ContactReaderFaults&)> set) {
        ContactReaderFaults f;
        set(f);
        return f;
    }
};

TEST_F(Sle4442Driver, AWrittenRecordReadsBackWithIdentityPasswordKindAndCheck) {
    std::array<int16_t, 8> identity{};
    identity.fill(-1);
    auto record = guestRecord();
    ASSERT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_OK);
    const uint8_t check = vt::Crc8Maxim(kIdentity.data(), 3);
    EXPECT_EQ(identity, (std::array<int16_t, 8>{0x11, 0x22, 0x33, check, -1, -1, -1, -1}));
    EXPECT_EQ(station().beeps(), 1);

    std::array<int16_t, 64> back{};
    ASSERT_EQ(vt::IcReadRecord(back.data()), VT_OK);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(back[i], record[i] & 0xFF) << "word " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[20 + i], kPassword[i]);
    EXPECT_EQ(back[24], 4);
    vt::Crc16Bytes crc = vt::Crc16Modbus(storedImage().data(), 25);
    EXPECT_EQ(back[25], crc.low);  // the check as restored by the verification
    EXPECT_EQ(back[26], crc.high);
    EXPECT_EQ(back[27], 27);
    EXPECT_EQ(back[28], 0x11);
    EXPECT_EQ(back[31], check);
    EXPECT_EQ(station().beeps(), 1);  // reading does not beep
}

TEST_F(Sle4442Driver, TheWriteTouchesOnlyAddresses32To59AndTiesTheCheckToTheIdentity) {
    auto before = memory();
    std::array<int16_t, 8> identity{};
    auto record = guestRecord();
    ASSERT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_OK);
    auto after = memory();
    for (std::size_t a = 0; a < 256; ++a)
        if (a < 32 || a > 59) { EXPECT_EQ(after[a], before[a]) << "address " << a; }

    // The same image copied byte for byte onto a card with another identity fails.
    Sle4442 copy = vt::PrepareSle4442({0x12, 0x22, 0x33}, vt::Site().pscConstant, kPassword);
    copy.prepare(std::span<const uint8_t>(after.data() + 32, 28), 32);
    station().insert(copy);
    std::array<int16_t, 64> back{};
    EXPECT_EQ(vt::IcReadRecord(back.data()), VT_CARD_USE_FOR_SYS);
}

TEST_F(Sle4442Driver, WritingOnACardThatHoldsARecordIsRefusedAndWritesNothing) {
    std::array<int16_t, 8> identity{};
    auto record = guestRecord();
    ASSERT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_OK);
    auto before = memory();
    identity.fill(-1);
    record[11] = 46;
    EXPECT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_CARD_NOT_EMPTY);
    EXPECT_EQ(memory(), before);
    EXPECT_EQ(identity[0], -1);  // the identity is not reported
    EXPECT_EQ(card().attemptsLeft(), 3);
    EXPECT_EQ(station().beeps(), 1);
}

TEST_F(Sle4442Driver, ASystemCardIsWrittenWithoutTheEmptyCheck) {
    std::array<int16_t, 8> identity{};
    auto record = guestRecord();
    ASSERT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_OK);
    ASSERT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 1), VT_OK);
    EXPECT_EQ(storedImage()[24], 1);
}

TEST_F(Sle4442Driver, AWrongPscIsRefusedAfterTheIdentityWasReportedAndSpendsAnAttempt) {
    const auto foreignK = otherSystemsConstant();
    station().insert(vt::PrepareSle4442(kIdentity, foreignK, {1, 2, 3, 4}));
    auto before = memory();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::array<int16_t, 8> identity{};
        identity.fill(-1);
        auto record = guestRecord();
        EXPECT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_PASS_ERROR);
        EXPECT_EQ(identity[0], 0x11);
        EXPECT_EQ(identity[2], 0x33);
        EXPECT_EQ(card().attemptsLeft(), 3 - attempt);
    }
    EXPECT_EQ(memory(), before);
    // Three refused presentations have locked the card for good: not even the
    // system it belongs to can open it any more.
    Sle4442 locked = card();
    Sle4442::Psc ownPsc{};
    for (std::size_t i = 0; i < 3; ++i) ownPsc[i] = kIdentity[i] ^ foreignK[i];
    EXPECT_TRUE(locked.lockedForGood());
    EXPECT_FALSE(locked.presentPsc(ownPsc));
}

TEST_F(Sle4442Driver, ClearingWritesTheEmptyImageAndKeepsBytes16To24And27) {
    std::array<int16_t, 8> identity{};
    auto record = guestRecord();
    record[16] = 0xA0;
    record[27] = 0x5C;
    ASSERT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_OK);
    const vt::ImageBytes written = storedImage();

    identity.fill(-1);
    ASSERT_EQ(vt::IcClearCard(identity.data()), VT_OK);
    EXPECT_EQ(identity[0], 0x11);
    vt::ImageBytes cleared = storedImage();
    EXPECT_EQ(cleared[0], 99);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(cleared[i], i + 1) << "byte " << i;
    for (int i = 16; i <= 24; ++i) EXPECT_EQ(cleared[i], written[i]) << "byte " << i;
    EXPECT_EQ(cleared[27], 0x5C);
    EXPECT_EQ(station().beeps(), 1);  // clearing does not beep

    std::array<int16_t, 64> back{};
    ASSERT_EQ(vt::IcReadRecord(back.data()), VT_OK);  // a fresh record check
    EXPECT_EQ(back[0], 99);
    EXPECT_EQ(back[16], 0xA0);
    // And the cleared card takes a new record.
    record = guestRecord();
    EXPECT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_OK);
}

TEST_F(Sle4442Driver, ClearingACardOfAnotherSystemIsRefused) {
    station().insert(vt::PrepareSle4442(kIdentity, otherSystemsConstant(), kPassword));
    auto before = memory();
    std::array<int16_t, 8> identity{};
    EXPECT_EQ(vt::IcClearCard(identity.data()), VT_PASS_ERROR);
    EXPECT_EQ(memory(), before);
}

TEST_F(Sle4442Driver, EncodeExitAfterACompletedOperationFindsNoReaderOpen) {
    std::array<int16_t, 64> back{};
    ASSERT_EQ(vt::IcReadRecord(back.data()), VT_OK);
    EXPECT_EQ(EncodeExit(), VT_COM_PORT_OPEN_ERROR);
    EXPECT_EQ(EncodeExit(), VT_COM_PORT_OPEN_ERROR);
}

TEST_F(Sle4442Driver, EncodeExitClosesAReaderLeftOpen) {
    ASSERT_EQ(vt::IcOpen(), VT_OK);
    EXPECT_EQ(EncodeExit(), VT_OK);
    EXPECT_EQ(EncodeExit(), VT_COM_PORT_OPEN_ERROR);
}

// The failure table: every situation, every operation, one row each.
enum class Op { Write, WriteSystemCard, Read, Clear };

struct FailureCase {
    const char* situation;
    std::function<void()> arrange;
    Op op;
    int16_t expected;
};

int16_t run(Op op) {
    std::array<int16_t, 8> identity{};
    std::array<int16_t, 64> record{};
    for (int i = 0; i < 64; ++i) record[i] = static_cast<int16_t>(i);
    record[0] = 7;
    switch (op) {
        case Op::Write: return vt::IcWriteRecord(identity.data(), record.data(), 4);
        case Op::WriteSystemCard: return vt::IcWriteRecord(identity.data(), record.data(), 1);
        case Op::Read: return vt::IcReadRecord(record.data());
        case Op::Clear: return vt::IcClearCard(identity.data());
    }
    return 0;
}

TEST_F(Sle4442Driver, FailureTable) {
    auto readsFailAfter = [](int n) {
        return [n] { station().setFaults(faults([n](auto& f) { f.readsBeforeFailure = n; })); };
    };
    auto noReader = [] { station().detach(); };
    auto readerSilent = [] { station().setFaults(faults([](auto& f) { f.silent = true; })); };
    auto readerOnOtherPort = [] { station().attach(kPort + 1); };
    auto badIdentityCheck = [] {
        Sle4442 c = card();
        const std::array<uint8_t, 1> wrong{static_cast<uint8_t>(c.at(63) ^ 0x01)};
        c.prepare(wrong, 63);
        station().insert(c);
    };
    auto holdsRecord = [] {
        std::array<int16_t, 8> identity{};
        auto record = guestRecord();
        ASSERT_EQ(vt::IcWriteRecord(identity.data(), record.data(), 4), VT_OK);
    };
    auto damagedRecord = [] {
        Sle4442 c = card();
        const std::array<uint8_t, 1> altered{static_cast<uint8_t>(c.at(37) ^ 0x10)};
        c.prepare(altered, 37);
        station().insert(c);
    };
    auto foreignCard = [] { station().insert(vt::PrepareSle4442(kIdentity, otherSystemsConstant(), kPassword)); };
    auto writesFail = [] { station().setFaults(faults([](auto& f) { f.writesFail = true; })); };

    const FailureCase cases[] = {
        {"no reader attached", noReader, Op::Write, VT_ENCODER_CONN},
        {"no reader attached", noReader, Op::Read, VT_ENCODER_CONN},
        {"no reader attached", noReader, Op::Clear, VT_ENCODER_CONN},
        {"reader on another port", readerOnOtherPort, Op::Write, VT_ENCODER_CONN},
        {"reader silent", readerSilent, Op::Write, VT_ENCODER_CONN},
        {"reader silent", readerSilent, Op::Read, VT_ENCODER_CONN},
        {"reader silent", readerSilent, Op::Clear, VT_ENCODER_CONN},
        // Each operation reads the card once: a card that can be read once is done.
        {"unreadable", readsFailAfter(0), Op::Write, VT_CARD_PLACE},
        {"system card unreadable", readsFailAfter(0), Op::WriteSystemCard, VT_CARD_PLACE},
        {"readable once", readsFailAfter(1), Op::Write, VT_OK},
        {"unreadable", readsFailAfter(0), Op::Read, VT_CARD_PLACE},
        {"unreadable", readsFailAfter(0), Op::Clear, VT_COM_PORT_OPEN_ERROR},
        {"readable once", readsFailAfter(1), Op::Clear, VT_OK},
        {"identity check byte wrong", badIdentityCheck, Op::Write, VT_CARD_USE_FOR_SYS},
        {"system card, identity check byte wrong", badIdentityCheck, Op::WriteSystemCard, VT_CARD_PLACE},
        {"identity check byte wrong", badIdentityCheck, Op::Clear, VT_COM_PORT_OPEN_ERROR},
        {"card not empty", holdsRecord, Op::Write, VT_CARD_NOT_EMPTY},
        {"record check fails", damagedRecord, Op::Read, VT_CARD_USE_FOR_SYS},
        {"PSC refused", foreignCard, Op::Write, VT_PASS_ERROR},
        {"PSC refused", foreignCard, Op::Clear, VT_PASS_ERROR},
        {"write fails", writesFail, Op::Write, VT_READ_WRITE_ERROR},
        {"write fails", writesFail, Op::Clear, VT_READ_WRITE_ERROR},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.situation);
        station().setFaults({});
        station().attach(kPort);
        station().insert(vt::PrepareSle4442(kIdentity, vt::Site().pscConstant, kPassword));
        c.arrange();
        EXPECT_EQ(run(c.op), c.expected) << static_cast<int>(c.op);
        EXPECT_EQ(vt::ContactReaderHandle(), 0);
        EXPECT_EQ(simulatedReader().openReaders(), 0u);
    }
}

}  // namespace
