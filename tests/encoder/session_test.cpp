// The encoder session: Zarimo.ini conversions, EncodeInit / EncodeInit_M1,
// EncodeExit and re-keying from a system card.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "session/session.h"
#include "session/system_card.h"
#include "session/zarimo_settings.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace {

using vt::zarimo::PasswordFromPass;
using vt::zarimo::PortFromCommProt;
using vt::zarimo::SectorFromText;
using vt::zarimo::TechnologyFromLockType;

TEST(ZarimoConversions, CharacterArithmeticAsTheLockSoftwareReadsIt) {
    EXPECT_EQ(PortFromCommProt("0"), 1);
    EXPECT_EQ(PortFromCommProt("2"), 3);
    EXPECT_EQ(PortFromCommProt("9"), 10);
    EXPECT_EQ(PortFromCommProt("12"), 2);  // only the first character counts
    EXPECT_EQ(PortFromCommProt("A"), 'A' - 47);
    EXPECT_EQ(PortFromCommProt(""), static_cast<uint8_t>(-47));  // the terminator is the character

    EXPECT_EQ(TechnologyFromLockType("0"), 1);
    EXPECT_EQ(TechnologyFromLockType("4"), 5);
    EXPECT_EQ(TechnologyFromLockType("5"), 6);
    EXPECT_EQ(TechnologyFromLockType("/"), 0);
    EXPECT_EQ(TechnologyFromLockType(""), -47);

    EXPECT_EQ(SectorFromText("15"), 15);
    EXPECT_EQ(SectorFromText("7"), 7);
    EXPECT_EQ(SectorFromText("123"), 12);
    EXPECT_EQ(SectorFromText("07"), 7);
    EXPECT_EQ(SectorFromText("x"), static_cast<uint8_t>('x' - 48));
}

TEST(ZarimoConversions, PassIsReadInReversePairOrder) {
    struct Case {
        const char* text;
        std::array<uint8_t, 4> bytes;
    };
    const std::array<uint8_t, 4> byDefault{0xE6, 0x94, 0x2B, 0x7D};
    const Case cases[] = {
        {"7D2B94E6", byDefault},
        {"01020304", {0x04, 0x03, 0x02, 0x01}},
        {"a1b2c3d4", {0xD4, 0xC3, 0xB2, 0xA1}},      // lower-case digits are hexadecimal too
        {"A1B2C3D4FFFF", {0xD4, 0xC3, 0xB2, 0xA1}},  // characters after the eighth are ignored
        {"A1B2C3", byDefault},                       // too short: as if missing
        {"A1B2C3G4", byDefault},                     // not hexadecimal: as if missing
        {"", byDefault},
    };
    for (const Case& c : cases) EXPECT_EQ(PasswordFromPass(c.text), c.bytes) << c.text;
}

// EncodeInit's buffer: at least 255 bytes, the path NUL-terminated in it.
struct PathBuffer {
    explicit PathBuffer(const std::filesystem::path& p) {
        bytes.fill('#');
        std::strncpy(bytes.data(), p.c_str(), bytes.size() - 1);
        bytes[p.string().size()] = '\0';
    }
    std::array<char, 256> bytes{};
};

class SessionTest : public vt::test::DeviceFolderFixture {
protected:
    void SetUp() override {
        DeviceFolderFixture::SetUp();
        vt::ResetSessionForTesting();
    }
    std::filesystem::path settings(std::string_view text) { return scratch_.write("Zarimo.ini", text); }
};

TEST_F(SessionTest, AFileWithoutTheKeysGivesTheDefaults) {
    PathBuffer buf(settings("[Config]\r\nOther=1\r\n"));
    EXPECT_EQ(EncodeInit(buf.bytes.data()), VT_OK);
    const vt::EncoderSession& s = vt::Session();
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.technology, vt::kTechSle4442);
    EXPECT_EQ(s.mifareSector, 1);
    EXPECT_EQ(s.systemPassword, (std::array<uint8_t, 4>{0xE6, 0x94, 0x2B, 0x7D}));
    EXPECT_EQ(buf.bytes[1], 1);
}

TEST_F(SessionTest, AMissingFileGivesTheDefaultsToo) {
    PathBuffer buf(scratch_.path() / "absent" / "Zarimo.ini");
    EXPECT_EQ(EncodeInit(buf.bytes.data()), VT_OK);
    EXPECT_EQ(vt::Session().technology, vt::kTechSle4442);
    EXPECT_EQ(vt::Session().port, 1);
}

TEST_F(SessionTest, ReadsEveryKeyAndPutsThePortIntoByteOneOnly) {
    std::filesystem::path file =
        settings("[config]\r\ncommprot=2\r\nLOCKTYPE=4\r\nSector= 15 \r\n[SystemInfo]\r\nPass=11223344\r\n");
    PathBuffer buf(file);
    PathBuffer before = buf;
    EXPECT_EQ(EncodeInit(buf.bytes.data()), VT_OK);
    const vt::EncoderSession& s = vt::Session();
    EXPECT_EQ(s.port, 3);
    EXPECT_EQ(s.technology, vt::kTechMifare);
    EXPECT_EQ(s.mifareSector, 15);
    EXPECT_EQ(s.systemPassword, (std::array<uint8_t, 4>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(buf.bytes[1], 3);
    before.bytes[1] = 3;
    EXPECT_EQ(buf.bytes, before.bytes);
}

TEST_F(SessionTest, OnlyTheFirst255BytesOfTheBufferNameTheFile) {
    // A path that fills the 255 bytes without a terminator in them: the copy ends
    // there, whatever follows in the buffer.
    std::string dir(200, 'd');
    std::filesystem::path file = scratch_.path() / dir / "Zarimo.ini";
    std::string full = file.string();
    ASSERT_LT(full.size(), 255u);
    std::string name(255 - full.size() + std::string("Zarimo.ini").size(), 'z');
    std::filesystem::path cut = scratch_.path() / dir / name;  // exactly 255 bytes
    ASSERT_EQ(cut.string().size(), 255u);
    scratch_.write(cut.lexically_relative(scratch_.path()), "[Config]\r\nLockType=4\r\n");

    std::array<char, 300> buffer{};
    std::string longer = cut.string() + ".ignored";
    std::memcpy(buffer.data(), longer.c_str(), longer.size() + 1);
    EXPECT_EQ(EncodeInit(buffer.data()), VT_OK);
    EXPECT_EQ(vt::Session().technology, vt::kTechMifare);
}

TEST_F(SessionTest, AnInvalidLockTypeIsKeptAndStopsBeforeTheSector) {
    vt::Session().mifareSector = 9;
    PathBuffer buf(settings("[Config]\r\nLockType=5\r\nSector=3\r\nCommProt=1\r\n"));
    EXPECT_EQ(EncodeInit(buf.bytes.data()), VT_PARAMETER_INVALID);
    EXPECT_EQ(vt::Session().technology, 6);
    EXPECT_EQ(vt::Session().mifareSector, 9);
    EXPECT_EQ(vt::Session().port, 2);  // the port is still set and reported
    EXPECT_EQ(buf.bytes[1], 2);
    EXPECT_EQ(EncodeExit(), VT_NOT_SUPPORTED);
}

TEST_F(SessionTest, EachTechnologyCodeAnswersAsItsDriversAllow) {
    struct Case {
        const char* lockType;
        int16_t code;
        vt_result init, initM1, exit;
        bool sectorRead;
    };
    const Case cases[] = {
        {"/", 0, VT_PARAMETER_INVALID, VT_PARAMETER_INVALID, VT_NOT_SUPPORTED, true},
        {"0", 1, VT_OK, VT_PARAMETER_INVALID, VT_PARAMETER_INVALID, true},
        {"1", 2, VT_OK, VT_OK, VT_COM_PORT_OPEN_ERROR, true},
        {"2", 3, VT_OK, VT_OK, VT_OK, true},
        {"3", 4, VT_OK, VT_PARAMETER_INVALID, VT_PARAMETER_INVALID, true},
        {"4", 5, VT_OK, VT_OK, VT_OK, true},
        {"5", 6, VT_PARAMETER_INVALID, VT_PARAMETER_INVALID, VT_NOT_SUPPORTED, false},
        {".", -1, VT_PARAMETER_INVALID, VT_PARAMETER_INVALID, VT_NOT_SUPPORTED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lockType);
        std::filesystem::path file = settings(std::string("[Config]\r\nSector=7\r\nLockType=") + c.lockType + "\r\n");
        for (auto init : {&EncodeInit, &EncodeInit_M1}) {
            vt::ResetSessionForTesting();
            PathBuffer buf(file);  // fresh: the call replaces byte 1 of the path
            EXPECT_EQ(init(buf.bytes.data()), init == &EncodeInit ? c.init : c.initM1);
            EXPECT_EQ(vt::Session().technology, c.code);
            EXPECT_EQ(vt::Session().mifareSector, c.sectorRead ? 7 : 0);
        }
        // EncodeExit changes nothing, so it answers the same twice in a row.
        EXPECT_EQ(EncodeExit(), c.exit);
        EXPECT_EQ(EncodeExit(), c.exit);
        EXPECT_EQ(vt::Session().technology, c.code);
    }
}

TEST_F(SessionTest, BeforeAnyEncodeInitNothingIsSupported) {
    EXPECT_EQ(EncodeExit(), VT_NOT_SUPPORTED);
    int16_t out[5] = {};
    EXPECT_EQ(ReadSystemPas(out), VT_NOT_SUPPORTED);
}

TEST_F(SessionTest, EveryCallRereadsTheFile) {
    PathBuffer buf(settings("[Config]\r\nLockType=4\r\nSector=5\r\n"));
    ASSERT_EQ(EncodeInit(buf.bytes.data()), VT_OK);
    settings("[Config]\r\nLockType=2\r\n");
    PathBuffer again(scratch_.path() / "Zarimo.ini");
    ASSERT_EQ(EncodeInit(again.bytes.data()), VT_OK);
    EXPECT_EQ(vt::Session().technology, vt::kTechT5557);
    EXPECT_EQ(vt::Session().mifareSector, 1);
}

TEST_F(SessionTest, APathThatIsNoSettingsFileReadsAsAMissingFile) {
    // A device that never ends, a FIFO nobody writes to, a file far too large for
    // settings (sparse: it costs no disk), a folder: the defaults, at once.
    const std::filesystem::path fifo = scratch_.path() / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path huge = scratch_.path() / "huge.ini";
    settings("[Config]\r\nLockType=4\r\n");
    std::filesystem::copy_file(scratch_.path() / "Zarimo.ini", huge);
    std::filesystem::resize_file(huge, 256u << 20);
    for (const std::filesystem::path& path : {std::filesystem::path("/dev/zero"), fifo, huge, scratch_.path()}) {
        SCOPED_TRACE(path);
        vt::ResetSessionForTesting();
        PathBuffer buf(path);
        EXPECT_EQ(EncodeInit(buf.bytes.data()), VT_OK);
        EXPECT_EQ(vt::Session().technology, vt::kTechSle4442);
        EXPECT_EQ(vt::Session().port, 1);
    }
}

TEST_F(SessionTest, NullArgumentsAreRefusedWithoutTouchingTheSession) {
    EXPECT_EQ(EncodeInit(nullptr), VT_PARAMETER_INVALID);
    EXPECT_EQ(EncodeInit_M1(nullptr), VT_PARAMETER_INVALID);
    EXPECT_EQ(ReadSystemPas(nullptr), VT_PARAMETER_INVALID);
    EXPECT_EQ(vt::Session().technology, 0);
    EXPECT_EQ(vt::Session().port, 255);
}

// A card reader double for the system-card logic: hands out a fixed record.
// (Which reader ReadSystemPas gives it, Mifare's from sector 15, is the driver
// table's: card_cycle_test.cpp, mifare_card_io_test.cpp.)
struct FakeReader {
    static inline int16_t result = VT_OK;
    static inline std::array<int16_t, 64> record{};
    static inline int calls = 0;
    static int16_t read(int16_t*, int16_t* out) {
        ++calls;
        std::copy(record.begin(), record.end(), out);
        return result;
    }
    static void reset(int16_t kind) {
        result = VT_OK;
        record.fill(0);
        record[24] = kind;
        for (int i = 0; i < 5; ++i) record[10 + i] = static_cast<int16_t>(0xA0 + i);
        calls = 0;
    }
};

class SystemCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        vt::ResetSessionForTesting();
        vt::Session().systemPassword = {1, 2, 3, 4};
    }
};

TEST_F(SystemCardTest, ASystemCardRekeysTheSession) {
    FakeReader::reset(1);
    int16_t out[5] = {};
    EXPECT_EQ(vt::ReadSystemCard(out, &FakeReader::read), VT_OK);
    EXPECT_EQ(vt::Session().systemPassword, (std::array<uint8_t, 4>{0xA0, 0xA1, 0xA2, 0xA3}));
    const int16_t expected[5] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
    EXPECT_TRUE(std::equal(out, out + 5, expected));
}

TEST_F(SystemCardTest, FailuresLeaveThePasswordAsItWas) {
    struct Case {
        int16_t kind;
        int16_t readResult;
        vt_result expected;
    };
    const Case cases[] = {
        {4, VT_OK, VT_CARD_USE_FOR_SYS},        // a guest card
        {1, VT_PASS_ERROR, VT_PASS_ERROR},      // the read's own code
        {1, VT_CARD_PLACE, VT_CARD_PLACE},
        {1, VT_NOT_SUPPORTED, VT_NOT_SUPPORTED},  // a technology without a reader
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " read " << c.readResult);
        FakeReader::reset(c.kind);
        FakeReader::result = c.readResult;
        int16_t out[5] = {7, 7, 7, 7, 7};
        EXPECT_EQ(vt::ReadSystemCard(out, &FakeReader::read), c.expected);
        EXPECT_EQ(FakeReader::calls, 1);
        EXPECT_EQ(vt::Session().systemPassword, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    }
}

}  // namespace
