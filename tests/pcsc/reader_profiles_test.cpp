// Every reader profile through the private pcscd: its virtual reader named as the
// family's readers are (pcscd started again with that name for each test, and
// named back afterwards), its card speaking the family's dialect, and the library
// on its hardware backend choosing the profile from that name (or, for the
// profile no name matches, from the devices file). Per profile: the full Mifare
// cycle through the C interface (prepare, issue as Portello does, read, erase,
// restore), each call one card connection with each block read or written once;
// the refusals in the family's own status words; and what the plain PC/SC Part 3
// dialect gets from the family's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "backend/device_backend.h"
#include "cards/card_kinds.h"
#include "cards/card_record.h"
#include "drivers/mifare_preparation.h"
#include "hardware/pcsc/card_commands.h"
#include "hardware/pcsc/pcsc_session.h"
#include "hardware/pcsc/reader_for_port.h"
#include "hardware/pcsc/reader_profiles.h"
#include "session/session.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "simulated/vpcd/virtual_mifare_card.h"
#include "vantrel.h"
#include "virtual_reader.h"

namespace {

using namespace vt::dev;
using pcsc::ProfileById;
using pcsc::ReaderProfile;

using vt::test::kMifareSector;
using vt::test::kMifareUid;
using vt::test::kSystemPassword;

struct ProfileRow {
    const char* profile;
    // The devices file's [Reader profiles] line that names the profile for its
    // reader; nullptr: the reader's name chooses it.
    const char* setting;
    bool signals;  // the family gives a signal after a good write
    // What reading a card of this site gets when the reader is driven in the
    // plain PC/SC Part 3 dialect instead of its own.
    int16_t readInPart3Dialect;
};

const ProfileRow kRows[] = {
    {"acr122u", nullptr, true, VT_OK},
    {"acr1252u", nullptr, false, VT_OK},
    {"omnikey", nullptr, false, VT_READ_WRITE_ERROR},  // volatile keys: 69 86, another dialect
    {"identiv", nullptr, false, VT_READ_WRITE_ERROR},  // key number 00: 69 88, another dialect
    {"pcsc-ff88", "Generic NFC Reader with older firmware = pcsc-ff88", false, VT_READ_WRITE_ERROR},  // FF 86: 6D 00
    {"pcsc", nullptr, false, VT_OK},
};

class ReaderProfiles : public vt::test::VirtualReader, public ::testing::WithParamInterface<ProfileRow> {
protected:
    void SetUp() override {
        VirtualReader::SetUp();
        profile_ = ProfileById(GetParam().profile);
        ASSERT_NE(profile_, nullptr);
        ASSERT_EQ(vt::test::PcscdVirtual("start", std::string(profile_->sampleName)), 0);
        reader_ = vt::test::ReaderOfSlot(0);
        ::setenv("VANTREL_PCSC_PORT1", reader_.c_str(), 1);
        devicesFile(GetParam().setting ? GetParam().setting : "");
        vt::test::UseMifareEncoderOnHardware();
        UpdateMifareEncoder(DeviceFolder(), [](MifareEncoderState& st) {
            st.port = 1;
            return true;
        });
    }
    void TearDown() override {
        VirtualReader::TearDown();
        EXPECT_EQ(vt::test::PcscdVirtual("start"), 0);
        ReplaceBackendForTesting(nullptr);
        ::unsetenv("VANTREL_PCSC_PORT1");
        ::unsetenv("VANTREL_DEVICES_FILE");
    }
    void devicesFile(const std::string& line) {
        ::setenv("VANTREL_DEVICES_FILE", scratch_.write("devices.ini", "[Reader profiles]\n" + line + "\n").c_str(), 1);
    }
    // Lays the card on the encoder and presents it in the family's reader.
    void present(const MifareClassic1K& chip) {
        UpdateMifareEncoder(DeviceFolder(), [&](MifareEncoderState& st) {
            st.placeCard(chip);
            return true;
        });
        VirtualReader::present(std::make_unique<vpcd::VirtualMifareCard>(*profile_), 0);
    }
    static MifareClassic1K keyedCard(std::array<uint8_t, 2> passwordHigh) {
        auto chip = MifareClassic1K::Factory(kMifareUid);
        auto password = vt::PreparationPassword(0, 0);
        password[2] = passwordHigh[0], password[3] = passwordHigh[1];
        auto blocks = vt::PreparedSectorBlocks(kMifareUid, password, {}, false);
        for (int k = 0; k < 4; ++k) chip.rawBlock(kMifareSector * 4 + k) = blocks[k];
        return chip;
    }
    static MifareMemory memory() { return ReadMifareEncoder(DeviceFolder()).card->chip.memory(); }

    // One call of the library: its result, the connections it opened and the
    // commands the card got, by instruction.
    struct Call {
        int16_t result;
        uint64_t connections;
        std::vector<vpcd::Bytes> commands;
        int with(uint8_t ins) const {
            return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                                  [&](const vpcd::Bytes& c) { return c.size() > 1 && c[1] == ins; }));
        }
    };
    template <class Fn>
    Call call(Fn fn) {
        std::size_t before = commands().size();
        uint64_t connections = pcsc::ProcessCounters().connections;
        Call c{fn(), 0, {}};
        c.connections = pcsc::ProcessCounters().connections - connections;
        auto all = commands();
        c.commands.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        return c;
    }

    static int16_t prepare() { return M1EncryptCard_fx(prepareArgs().data()); }
    static int16_t restore() { return M1RestoreCard_fx(prepareArgs().data()); }
    static std::array<int16_t, 11> prepareArgs() { return {kMifareSector, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}; }
    static int16_t clear() {
        int16_t cardId[8] = {};
        return ClearCardData(cardId);
    }
    static int16_t makeGuest() {
        int16_t cardId[8] = {}, none[4] = {}, rooms[12] = {301}, info[2] = {};
        int16_t start[6] = {2026, 5, 22, 14, 0}, end[6] = {2026, 5, 23, 12, 0};
        return MakeGuestCard(cardId, none, 0, none, none, rooms, 0, info, none, start, end);
    }
    struct Read {
        int16_t result;
        int16_t kind;
        int16_t room;
    };
    static Read read() {
        int16_t cardId[8], areaNo, a1[4], a2[4], rooms[12], copy, kind = 0, start[6], end[6], reserved[4], aux[4];
        int16_t r = ReadCard(cardId, reserved, &areaNo, a1, a2, rooms, &copy, &kind, aux, start, end);
        return {r, kind, rooms[0]};
    }

    const ReaderProfile* profile_ = nullptr;
    std::string reader_;
};

TEST_P(ReaderProfiles, TheWholeMifareCycleTakesOneConnectionPerCallAndEachBlockOnce) {
    ASSERT_EQ(pcsc::ProfileForReader(reader_).profile, profile_) << reader_ << " is not given its family's profile";
    // What Portello's start line says of the port.
    EXPECT_NE(pcsc::DescribeReaderPorts().find("port 1: " + reader_ + ", profile " + std::string(profile_->id) + " ("),
              std::string::npos)
        << pcsc::DescribeReaderPorts();
    present(MifareClassic1K::Factory(kMifareUid));
    const int signal = GetParam().signals ? 1 : 0;
    const bool obsolete = profile_->obsoleteAuthenticate;
    const uint8_t authenticate = obsolete ? pcsc::kInsAuthenticate : pcsc::kInsGeneralAuthenticate;

    Call prepared = call(prepare);
    ASSERT_EQ(prepared.result, VT_OK);
    EXPECT_EQ(memory()[kMifareSector * 4 + 3],
              vt::PreparedSectorBlocks(kMifareUid, vt::PreparationPassword(0, 0), {1, 2, 3, 4, 5, 6}, false)[3]);
    // UID, key, authentication, four block writes.
    EXPECT_EQ(prepared.commands.size(), 7u + signal);
    EXPECT_EQ(prepared.with(pcsc::kInsLoadKeys), 1);
    EXPECT_EQ(prepared.with(authenticate), 1);
    for (const auto& c : prepared.commands) {
        if (c[1] == pcsc::kInsLoadKeys) {
            EXPECT_EQ(c[2], profile_->keyStructure) << "the family's key structure";
        }
    }

    // Portello's issue: clear, then write the guest card.
    Call cleared = call(clear);
    EXPECT_EQ(cleared.result, VT_OK);
    EXPECT_EQ(cleared.commands.size(), 9u);  // UID, key, authentication, 3 reads, 3 writes
    Call made = call(makeGuest);
    EXPECT_EQ(made.result, VT_OK);
    EXPECT_EQ(made.commands.size(), 9u + signal);
    EXPECT_EQ(made.with(pcsc::kInsReadBinary), 3) << "the empty check reads each block once";
    EXPECT_EQ(made.with(pcsc::kInsUpdateBinary), 3);

    Call readBack = call([] { return read().result; });
    EXPECT_EQ(readBack.result, VT_OK);
    EXPECT_EQ(readBack.commands.size(), 6u);
    Read guest = read();
    EXPECT_EQ(guest.kind, vt::kKindGuest);
    EXPECT_EQ(guest.room, 301);

    EXPECT_EQ(call(clear).result, VT_OK);
    EXPECT_EQ(read().kind, vt::kKindEmpty);

    Call restored = call(restore);
    EXPECT_EQ(restored.result, VT_OK);
    EXPECT_EQ(restored.commands.size(), 7u + signal);
    EXPECT_EQ(memory()[kMifareSector * 4 + 3], MifareClassic1K::Factory(kMifareUid).memory()[kMifareSector * 4 + 3]);

    for (const Call* c : {&prepared, &cleared, &made, &readBack, &restored}) {
        EXPECT_EQ(c->connections, 1u) << "one card connection per call";
        EXPECT_EQ(c->with(obsolete ? pcsc::kInsGeneralAuthenticate : pcsc::kInsAuthenticate), 0)
            << "only the family's AUTHENTICATE";
    }
    EXPECT_EQ(ReadMifareEncoder(DeviceFolder()).alarms, static_cast<unsigned>(3 * signal));
}

TEST_P(ReaderProfiles, RefusalsInTheFamilysWordsKeepTheirMeaning) {
    // Another system's card: the family's refusal is a refused key.
    present(keyedCard({0x11, 0x22}));
    const MifareMemory foreign = memory();
    EXPECT_EQ(read().result, VT_PASS_ERROR);
    EXPECT_EQ(makeGuest(), VT_PASS_ERROR);
    EXPECT_EQ(clear(), VT_PASS_ERROR);
    EXPECT_EQ(prepare(), VT_PASS_ERROR);
    EXPECT_EQ(memory(), foreign) << "nothing written";

    // A prepared card prepared again, a factory card restored: the refused key,
    // then the other on the card activated again, in the same connection.
    withdraw();
    present(keyedCard({vt::PreparationPassword(0, 0)[2], vt::PreparationPassword(0, 0)[3]}));
    Call again = call(prepare);
    EXPECT_EQ(again.result, VT_ALREADY_ENCRYPTED);
    EXPECT_EQ(again.connections, 1u);
    withdraw();
    present(MifareClassic1K::Factory(kMifareUid));
    EXPECT_EQ(call(restore).result, VT_NEW_CARD);
    EXPECT_EQ(memory(), MifareClassic1K::Factory(kMifareUid).memory());

    // The plain PC/SC Part 3 dialect gets what the family answers it.
    withdraw();
    present(keyedCard({vt::PreparationPassword(0, 0)[2], vt::PreparationPassword(0, 0)[3]}));
    devicesFile(std::string(profile_->sampleName) + " = pcsc");
    EXPECT_EQ(read().result, GetParam().readInPart3Dialect);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, ReaderProfiles, ::testing::ValuesIn(kRows),
                         [](const auto& info) {
                             std::string name = info.param.profile;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
