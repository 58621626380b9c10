// The encoder library on the simulated workstation's two device folders: what a
// guest-card issue costs the folder (the encoder's document loaded once per card
// session, written once at the end of a session that changed the card), and the
// in-memory workstation (VANTREL_DEVICE_DIR=:memory:), where the same cards are
// made and nothing reaches the disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/backend_setting.h"
#include "cards/card_kinds.h"
#include "mifare_workstation.h"
#include "vantrel.h"
#include "simulated/workstation/device_folder.h"

namespace {

namespace fs = std::filesystem;

struct GuestCard {
    int16_t cardId[8] = {}, reserved[8] = {}, area1[4] = {}, area2[4] = {}, rooms[12] = {301}, info[2] = {},
            aux[4] = {}, start[6] = {2026, 12, 15, 14, 0, 0}, end[6] = {2026, 12, 16, 12, 0, 0};
    // What Portello asks of the library for one IssueCard: erase, then make.
    vt_result issue() {
        int16_t eraseId[8] = {};
        ClearCardData(eraseId);
        return MakeGuestCard(cardId, reserved, 0, area1, area2, rooms, 0, info, aux, start, end);
    }
};

struct CardRead {
    int16_t id[8], reserved[8], areaNo, a1[4], a2[4], rooms[12], copy, kind, aux[4], start[6], end[6];
    vt_result run() { return ReadCard(id, reserved, &areaNo, a1, a2, rooms, &copy, &kind, aux, start, end); }
};

class IssueOnTheWorkstation : public MifareWorkstation {
protected:
    void TearDown() override {
        if (!previous_.empty()) fs::current_path(previous_);
        MifareWorkstation::TearDown();
    }
    // From here on the workstation is the in-memory one, and the working
    // folder an empty one (where a folder named ":memory:" would appear).
    void useMemory() {
        previous_ = fs::current_path();
        fs::current_path(cwd_.path());
        ::setenv("VANTREL_DEVICE_DIR", vt::dev::kInMemoryDeviceFolder, 1);
        change([](vt::dev::MifareEncoderState& s) {
            s = vt::dev::MifareEncoderState{};
            s.port = kEncoderPort;
        });
    }
    vt::test::ScratchDir cwd_;
    fs::path previous_;
};

TEST_F(IssueOnTheWorkstation, AnIssueLoadsAndWritesTheEncoderOncePerCardSession) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "device folder on disk");
        if (inMemory) useMemory();
        put(preparedCard());
        GuestCard guest;
        const vt::dev::DeviceFolderTraffic before = vt::dev::DeviceFolderTrafficSoFar();
        ASSERT_EQ(guest.issue(), VT_OK);
        const vt::dev::DeviceFolderTraffic after = vt::dev::DeviceFolderTrafficSoFar();
        RecordProperty(inMemory ? "loads_in_memory" : "loads_on_disk", std::to_string(after.loads - before.loads));
        RecordProperty(inMemory ? "stores_in_memory" : "stores_on_disk", std::to_string(after.stores - before.stores));
        // The issue is four card sessions, two of which change the card. Loaded
        // and written per reader command, with the claim in the document, it
        // took 41 loads and 15 writes.
        EXPECT_LE(after.loads - before.loads, 4u);
        EXPECT_LE(after.stores - before.stores, 2u);
        CardRead read;
        ASSERT_EQ(read.run(), VT_OK);
        EXPECT_EQ(read.kind, vt::kKindGuest);
        EXPECT_EQ(read.rooms[0], 301);
    }
}

TEST_F(IssueOnTheWorkstation, InMemoryTheWholeCycleRunsAndNothingReachesTheDisk) {
    const fs::path onDisk = scratch_.path() / "devices" / "mifare.json";
    const auto diskTime = fs::last_write_time(onDisk);
    useMemory();
    put(factoryCard());
    int16_t prepare[11] = {1};
    ASSERT_EQ(M1EncryptCard_fx(prepare), VT_OK);
    GuestCard guest;
    ASSERT_EQ(guest.issue(), VT_OK);
    CardRead read;
    ASSERT_EQ(read.run(), VT_OK);
    EXPECT_EQ(read.rooms[0], 301);
    EXPECT_EQ(read.kind, vt::kKindGuest);

    // The card written is the one the in-memory folder holds ...
    vt::dev::MifareEncoderState s = state();
    ASSERT_TRUE(s.card);
    EXPECT_NE(s.card->chip.memory()[4], factoryCard().memory()[4]);
    EXPECT_EQ(s.alarms, 2u) << "prepared, issued (erasing gives no signal)";
    // ... and nothing else changed: no folder made, the device folder on disk untouched.
    EXPECT_TRUE(fs::is_empty(cwd_.path()));
    EXPECT_EQ(fs::last_write_time(onDisk), diskTime);
    ::setenv("VANTREL_DEVICE_DIR", (scratch_.path() / "devices").c_str(), 1);
    EXPECT_FALSE(state().card.has_value()) << "the card went to the folder on disk";
}

}  // namespace
