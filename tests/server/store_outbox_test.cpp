// The outbox file on its own: entries come back as written, a file cut at any
// byte (a crash in the middle of an append) or damaged keeps exactly the whole
// frames before the damage, and the next append follows them.
#include <gtest/gtest.h>

#include <set>

#include "ServerTestSupport.h"
#include "store/StoreLocation.h"
#include "store/StoreOutbox.h"

namespace portello::test {
namespace {

TOutboxEntry Entry(int n) {
    TOutboxEntry entry{TStoreOutbox::NewKey(), {}};
    if (n % 2 == 0) entry.Work.Room = TRoomChange{TRoomChange::TKind::Set, "00030" + std::to_string(n), At(2008, 3, 15, 13, n)};
    entry.Work.Issue = TIssueRecord{"REG-" + std::to_string(n), "7857141" + std::to_string(n), "000308", 1,
                                    At(2008, 3, 15, 13, 30), At(999, 3, 15, 13, 30), At(2008, 3, 17, 12, 15),
                                    n == 1, "王'小明", At(2008, 3, 15, 14, 2, n)};
    return entry;
}

std::vector<std::string> Frames(const std::deque<TOutboxEntry>& entries) {
    std::vector<std::string> frames;
    for (const TOutboxEntry& entry : entries) frames.push_back(OutboxFrame(entry));
    return frames;
}

class StoreOutboxTest : public ::testing::Test {
protected:
    TempFolder folder_;
    fs::path file_ = folder_ / "Outbox.dat";
};

TEST_F(StoreOutboxTest, EntriesComeBackInOrderAndLeaveFromTheFront) {
    std::deque<TOutboxEntry> written = {Entry(0), Entry(1), Entry(2)};
    TStoreOutbox outbox(file_);
    outbox.Load();
    EXPECT_TRUE(outbox.Empty());
    EXPECT_FALSE(fs::exists(file_)) << "nothing to keep, no file";
    for (const TOutboxEntry& entry : written) outbox.Append(entry);
    EXPECT_NE(written[0].Key, written[1].Key);

    TStoreOutbox again(file_);
    again.Load();
    EXPECT_EQ(Frames(again.Entries()), Frames(written));
    again.DropFront(1);
    TStoreOutbox rest(file_);
    rest.Load();
    EXPECT_EQ(Frames(rest.Entries()), Frames({written[1], written[2]}));
    rest.DropFront(2);
    EXPECT_EQ(fs::file_size(file_), 0u);
}

TEST_F(StoreOutboxTest, ACutOrDamagedTailKeepsTheWholeFramesBeforeIt) {
    std::deque<TOutboxEntry> written = {Entry(0), Entry(1), Entry(2)};
    {
        TStoreOutbox outbox(file_);
        for (const TOutboxEntry& entry : written) outbox.Append(entry);
    }
    const std::string bytes = ReadFile(file_);
    std::vector<std::size_t> ends;
    for (const std::string& frame : Frames(written)) ends.push_back((ends.empty() ? 0 : ends.back()) + frame.size());
    ASSERT_EQ(ends.back(), bytes.size());

    // Cuts around every frame boundary and inside the header and payload.
    std::set<std::size_t> cuts = {0, 1, 4, 7, 8, 9};
    for (std::size_t end : ends)
        for (std::size_t near : {end - 1, end, end + 1, end + 4, end + 8, end + 30})
            if (near <= bytes.size()) cuts.insert(near);
    for (std::size_t cut : cuts) {
        std::size_t whole = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin();
        std::size_t kept = whole == 0 ? 0 : ends[whole - 1];
        WriteFile(file_, bytes.substr(0, cut));
        TStoreOutbox outbox(file_);
        outbox.Load();
        ASSERT_EQ(outbox.Entries().size(), whole) << "cut at " << cut;
        ASSERT_EQ(fs::file_size(file_), kept) << "the torn tail is cut off, cut at " << cut;
        TOutboxEntry next = Entry(4);
        outbox.Append(next);
        TStoreOutbox reread(file_);
        reread.Load();
        ASSERT_EQ(reread.Entries().size(), whole + 1) << "cut at " << cut;
        EXPECT_EQ(OutboxFrame(reread.Entries().back()), OutboxFrame(next));
    }

    // A flipped bit in the second frame: the first alone is read.
    std::string damaged = bytes;
    damaged[ends[0] + 20] ^= 0x10;
    WriteFile(file_, damaged);
    TStoreOutbox outbox(file_);
    outbox.Load();
    EXPECT_EQ(Frames(outbox.Entries()), Frames({written[0]}));
}

TEST(StoreLocationTest, SettingChoosesTheEngineAndThePasswordIsNeverShown) {
    struct Case {
        const char* setting;
        TStoreLocation::TEngine engine;
        const char* described;
    };
    using E = TStoreLocation::TEngine;
    const Case cases[] = {
        {"", E::Sqlite, "SQLite"},
        {"  ", E::Sqlite, "SQLite"},
        {"mysql: host=x", E::Unknown, "unknown"},
        {"postgresql: host=db dbname=portello user=desk password=s3cret",
         E::Postgresql, "postgresql: host=db dbname=portello user=desk password=*** connect_timeout=5 tcp_user_timeout=10000"},
        {"postgresql:password = 'a b\\'c' host=db connect_timeout=2", E::Postgresql,
         "postgresql: password=*** host=db connect_timeout=2 tcp_user_timeout=10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        TStoreLocation location = TStoreLocation::FromSetting(c.setting);
        EXPECT_EQ(location.Engine, c.engine);
        EXPECT_EQ(location.Describe(), c.described);
    }
    TStoreLocation location = TStoreLocation::FromSetting("postgresql: host=db password='a b\\'c'");
    EXPECT_EQ(location.Redact("FATAL: password a b'c rejected; a b'c"), "FATAL: password *** rejected; ***");
}

}  // namespace
}  // namespace portello::test
