// The outbox file on its own: entries come back as written; damage of any kind
// (a file cut at any byte, bytes appended or inserted, a changed bit) costs only
// the frames it touches, is set aside whole into a dated file and reported; the
// frames of the first format and issue rows written before a field was added
// are read; only a regular file is read, within a bound; the drain removes
// exactly the entries written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <set>

#include "ServerTestSupport.h"
#include "settings/LogFileUnit.h"
#include "store/DoorlockRecordManagerUnit.h"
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

// The files set aside beside the outbox.
std::vector<fs::path> SetAside(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".unreadable") files.push_back(entry.path());
    return files;
}

// A frame of the current format with a payload of the given fields, its length
// and check made as the writer makes them.
std::string FrameOfFields(const std::vector<std::string>& fields) {
    auto put = [](std::string& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string payload;
    for (const std::string& field : fields) {
        put(payload, static_cast<uint32_t>(field.size()));
        payload += field;
    }
    std::string checked(1, '\2');
    put(checked, static_cast<uint32_t>(payload.size()));
    uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(checked.data()), static_cast<uInt>(checked.size()));
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
    std::string frame = "\xF5OBX" + checked;
    put(frame, static_cast<uint32_t>(crc));
    return frame + payload;
}

// The fields of an entry with an issue row as the writer lays them out.
std::vector<std::string> FieldsOf(const TOutboxEntry& entry) {
    std::vector<std::string> fields{entry.Key, "", "", "", "I"};
    for (const TIssueField& field : IssueFields) fields.push_back(*IssueFieldText(*entry.Work.Issue, field));
    return fields;
}

class StoreOutboxTest : public ::testing::Test {
protected:
    // Six entries written, and the bounds of each frame in the file.
    std::string WriteSix() {
        std::string bytes;
        for (int n = 0; n < 6; ++n) {
            written_.push_back(Entry(n));
            starts_.push_back(bytes.size());
            bytes += OutboxFrame(written_.back());
        }
        starts_.push_back(bytes.size());
        return bytes;
    }
    std::string FrameBytes(std::size_t i, const std::string& bytes) const {
        return bytes.substr(starts_[i], starts_[i + 1] - starts_[i]);
    }

    TempFolder folder_;
    fs::path file_ = folder_ / "Outbox.dat";
    std::deque<TOutboxEntry> written_;
    std::vector<std::size_t> starts_;
};

TEST_F(StoreOutboxTest, EntriesComeBackInOrderAndLeaveFromTheFront) {
    std::deque<TOutboxEntry> written = {Entry(0), Entry(1), Entry(2)};
    TStoreOutbox outbox(file_);
    outbox.Load();
    EXPECT_TRUE(outbox.Empty());
    EXPECT_FALSE(fs::exists(file_)) << "nothing to keep, no file";
    for (const TOutboxEntry& entry : written) outbox.Append(entry);
    EXPECT_NE(written[0].Key, written[1].Key);
    EXPECT_EQ((fs::status(file_).permissions() & fs::perms::others_all), fs::perms::none) << "guest names";

    TStoreOutbox again(file_);
    TOutboxLoad load = again.Load();
    EXPECT_EQ(load.Kept, 3u);
    EXPECT_EQ(load.UnreadableParts, 0u);
    EXPECT_EQ(Frames(again.Entries()), Frames(written));
    again.DropFront(1);
    TStoreOutbox rest(file_);
    rest.Load();
    EXPECT_EQ(Frames(rest.Entries()), Frames({written[1], written[2]}));
    rest.DropFront(2);
    EXPECT_EQ(fs::file_size(file_), 0u);
    EXPECT_TRUE(SetAside(folder_.Path()).empty());
}

// Whatever the damage, every whole frame is read, the unreadable bytes are set
// aside whole in one dated file, the outbox holds the whole frames only, and the
// next append follows them.
TEST_F(StoreOutboxTest, DamageCostsOnlyTheFramesItTouchesAndIsSetAsideWhole) {
    const std::string bytes = WriteSix();
    struct Damage {
        std::string name;
        std::string file;                // the damaged file
        std::set<std::size_t> lost;      // the entries that cannot be read
        std::string unreadable;          // the bytes set aside
    };
    std::vector<Damage> damages;
    // Cut at every kind of place: in a header, in a payload, just after a frame.
    std::set<std::size_t> cuts = {1, 4, 12, 13, 30};
    for (std::size_t i = 1; i < 6; ++i)
        for (std::size_t near : {starts_[i] - 1, starts_[i] + 1, starts_[i] + 5, starts_[i] + 13, starts_[i] + 40})
            cuts.insert(near);
    for (std::size_t cut : cuts) {
        std::size_t whole = std::upper_bound(starts_.begin(), starts_.end(), cut) - starts_.begin() - 1;
        std::set<std::size_t> lost;
        for (std::size_t i = whole; i < 6; ++i) lost.insert(i);
        damages.push_back({"cut at " + std::to_string(cut), bytes.substr(0, cut), lost,
                           bytes.substr(starts_[whole], cut - starts_[whole])});
    }
    damages.push_back({"bytes appended", bytes + "\x01garbage\xF5", {}, "\x01garbage\xF5"});
    damages.push_back({"bytes inserted between entries 3 and 4",
                       bytes.substr(0, starts_[3]) + "??" + bytes.substr(starts_[3]), {}, "??"});
    // One changed bit in entry 2 (of 1 to 6): in its marker, format, length,
    // check and payload.
    for (std::size_t offset : {0u, 4u, 6u, 10u, 30u}) {
        std::string changed = bytes;
        changed[starts_[1] + offset] ^= 0x10;
        damages.push_back({"a bit of entry 2 at " + std::to_string(offset), changed, {1}, FrameBytes(1, changed)});
    }
    {
        std::string changed = bytes;
        changed[starts_[5] - 3] = 'X';  // the last byte of entry 5's payload
        damages.push_back({"a byte of entry 5", changed, {4}, FrameBytes(4, changed)});
    }
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        for (const fs::path& aside : SetAside(folder_.Path())) fs::remove(aside);
        WriteFile(file_, damage.file);
        TStoreOutbox outbox(file_);
        TOutboxLoad load = outbox.Load();
        std::deque<TOutboxEntry> kept;
        for (std::size_t i = 0; i < 6; ++i)
            if (!damage.lost.contains(i)) kept.push_back(written_[i]);
        ASSERT_EQ(Frames(outbox.Entries()), Frames(kept));
        EXPECT_EQ(load.Kept, kept.size());
        EXPECT_GE(load.UnreadableParts, 1u);
        EXPECT_EQ(load.UnreadableBytes, damage.unreadable.size());
        EXPECT_FALSE(load.FirstProblem.empty());
        std::vector<fs::path> aside = SetAside(folder_.Path());
        ASSERT_EQ(aside, std::vector<fs::path>{load.SetAside});
        EXPECT_TRUE(aside[0].filename().string().starts_with("Outbox.dat.2")) << aside[0] << ": dated";
        EXPECT_EQ(ReadFile(aside[0]), damage.unreadable);
        std::string whole;
        for (const std::string& frame : Frames(kept)) whole += frame;
        EXPECT_EQ(ReadFile(file_), whole);

        TOutboxEntry next = Entry(7);
        outbox.Append(next);
        TStoreOutbox reread(file_);
        load = reread.Load();
        EXPECT_EQ(load.UnreadableParts, 0u);
        kept.push_back(next);
        EXPECT_EQ(Frames(reread.Entries()), Frames(kept));
    }
}

// An outbox written by the program before the frames had their marker: its
// entries are read, also those after a damaged one, and written on after them.
TEST_F(StoreOutboxTest, FramesOfTheFirstFormatAreRead) {
    const std::string old = ReadFile(fs::path(PORTELLO_TEST_DATA) / "outbox-v1.dat");
    WriteFile(file_, old);
    TStoreOutbox outbox(file_);
    TOutboxLoad load = outbox.Load();
    EXPECT_EQ(load.UnreadableParts, 0u);
    ASSERT_EQ(outbox.Entries().size(), 2u);
    const TOutboxEntry& first = outbox.Entries()[0];
    EXPECT_EQ(first.Key, "19ec699b1e2147c0c76cdd00273deca9");
    ASSERT_TRUE(first.Work.Room);
    EXPECT_EQ(first.Work.Room->Kind, TRoomChange::TKind::Set);
    EXPECT_EQ(first.Work.Room->RoomNo, "0000102");
    EXPECT_EQ(first.Work.Room->LastCheckInTime, At(2026, 12, 15, 20, 8, 39));
    ASSERT_TRUE(first.Work.Issue);
    EXPECT_EQ(*first.Work.Issue, (TIssueRecord{"PMS-CLI", "167154694", "0000102", 1, At(2026, 12, 15, 20, 8, 39),
                                               At(2026, 12, 16, 15, 0), At(2026, 12, 18, 11, 0), false, "李四",
                                               At(2026, 12, 15, 20, 8, 39)}));
    const TOutboxEntry& copy = outbox.Entries()[1];
    EXPECT_FALSE(copy.Work.Room);
    ASSERT_TRUE(copy.Work.Issue);
    EXPECT_TRUE(copy.Work.Issue->IsCopy);

    outbox.Append(Entry(3));
    TStoreOutbox mixed(file_);
    mixed.Load();
    EXPECT_EQ(mixed.Entries().size(), 3u);

    // A changed byte in the first: the second is still found.
    std::string damaged = old;
    damaged[40] ^= 1;
    WriteFile(file_, damaged);
    TStoreOutbox after(file_);
    load = after.Load();
    EXPECT_EQ(load.UnreadableParts, 1u);
    ASSERT_EQ(after.Entries().size(), 1u);
    EXPECT_TRUE(after.Entries()[0].Work.Issue->IsCopy);
}

// An entry written before a field was added to the issue row reads with the
// missing field's default; one written by a later version, with more fields
// than this program knows, is set aside rather than written without them.
TEST_F(StoreOutboxTest, IssueRowsOfOtherVersionsOfTheTable) {
    TOutboxEntry entry = Entry(1);
    std::vector<std::string> fields = FieldsOf(entry);
    std::vector<std::string> earlier(fields.begin(), fields.end() - 1), later = fields;
    later.push_back("a field of a later version");
    WriteFile(file_, FrameOfFields(earlier) + FrameOfFields(fields) + FrameOfFields(later));
    TStoreOutbox outbox(file_);
    TOutboxLoad load = outbox.Load();
    ASSERT_EQ(outbox.Entries().size(), 2u);
    TIssueRecord expected = *entry.Work.Issue;
    const TIssueField& last = *std::find_if(IssueFields.begin(), IssueFields.end(), [](const TIssueField& f) {
        return f.OutboxPosition == static_cast<int>(IssueFields.size()) - 1;
    });
    TIssueRecord defaults;
    SetIssueFieldText(expected, last, *IssueFieldText(defaults, last));
    EXPECT_EQ(*outbox.Entries()[0].Work.Issue, expected);
    EXPECT_EQ(*outbox.Entries()[1].Work.Issue, *entry.Work.Issue);
    EXPECT_EQ(load.UnreadableParts, 1u);
    EXPECT_NE(load.FirstProblem.find("later version"), std::string::npos) << load.FirstProblem;
    EXPECT_EQ(ReadFile(load.SetAside), FrameOfFields(later));
}

// Only a regular file within the bound is read: a link is not followed (its
// target stays as it is), a FIFO is not waited on, a directory or an oversized
// file is refused. A link put in the outbox's place later is not written through.
TEST_F(StoreOutboxTest, OnlyARegularFileIsReadOrWritten) {
    const fs::path target = folder_ / "guests.txt";
    const std::string targetText = "a file the outbox must never touch\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* problem;
    };
    const Case cases[] = {
        {"a symbolic link", [&] { fs::create_symlink(target, file_); }, "symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }, "not a regular file"},
        {"a directory", [&] { fs::create_directory(file_); }, "not a regular file"},
        {"larger than the bound", [&] { WriteFile(file_, std::string(5000, 'x')); }, "larger than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(target, targetText);
        fs::remove_all(file_);
        c.make();
        TStoreOutbox outbox(file_, 4096);
        try {
            outbox.Load();
            ADD_FAILURE() << "read";
        } catch (const TOutboxUnreadable& error) {
            EXPECT_EQ(error.File, file_);
            EXPECT_NE(error.Problem.find(c.problem), std::string::npos) << error.Problem;
        }
        EXPECT_EQ(ReadFile(target), targetText);
        std::string why;
        EXPECT_FALSE(outbox.CanTake(why));
        EXPECT_FALSE(why.empty());
        EXPECT_THROW(outbox.Append(Entry(1)), std::runtime_error);
        EXPECT_EQ(ReadFile(target), targetText);
    }
}

// The drain removes the entries it wrote and keeps what follows them in the
// file, also entries this object never read; a file that no longer begins with
// them is left as it is.
TEST_F(StoreOutboxTest, DropFrontRemovesExactlyTheEntriesWritten) {
    TStoreOutbox draining(file_);
    draining.Append(Entry(0));
    draining.Append(Entry(1));
    TStoreOutbox other(file_);
    other.Load();
    other.Append(Entry(2));  // the file holds it; draining never read it
    draining.DropFront(2);
    TStoreOutbox rest(file_);
    rest.Load();
    ASSERT_EQ(rest.Entries().size(), 1u);
    EXPECT_EQ(rest.Entries()[0].Work.Issue->RegisterId, "REG-2");

    rest.Append(Entry(3));
    const std::string replaced = OutboxFrame(Entry(4));
    WriteFile(file_, replaced);
    EXPECT_THROW(rest.DropFront(1), std::runtime_error);
    EXPECT_EQ(ReadFile(file_), replaced);
    EXPECT_EQ(rest.Entries().size(), 2u) << "the entries stay";
}

// The store reports what was set aside: one line in the log and a warning.
TEST_F(StoreOutboxTest, TheStoreReportsDamageItFindsAtStart) {
    std::string bytes = WriteSix();
    bytes[starts_[1] + 30] ^= 1;
    WriteFile(file_, bytes);
    TLogFile log(folder_ / "test.LOG");
    TDoorlockRecordManager store(log);
    std::vector<std::string> warnings;
    store.Warn = [&](const std::string& text) { warnings.push_back(text); };
    store.SetOutboxFile(file_);
    EXPECT_EQ(store.PendingWrites(), 5u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(LoggedTexts(log.FileName), warnings);
    EXPECT_NE(warnings[0].find("5 entries kept, 1 damaged parts"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(SetAside(folder_.Path()).at(0).string()), std::string::npos) << warnings[0];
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
