// TStoreOutbox: the record store's writes that could not be made yet, kept in a
// small file beside the program (Outbox.dat) until the store takes them, in
// order. The frames are those of OutboxFormat.h.
//
// The file is append-only: each entry is one frame appended with one write and
// made durable with fdatasync before Append returns. Load reads every whole
// frame, also those after a damaged one; what cannot be read (a frame torn by a
// crash, a changed byte, a frame of a later format) is moved aside whole into a
// dated file beside the outbox ("Outbox.dat.20260315-140230.unreadable") and
// the outbox is rewritten with the whole frames, so nothing is dropped unseen
// and later appends follow good data. Entries written to the store are taken
// off the front by DropFront, which removes exactly their bytes and keeps
// whatever else the file holds.
//
// The file is opened without following a symbolic link and must be a regular
// file no larger than MostBytes: a link, a FIFO, a device or an oversized file
// is refused (TOutboxUnreadable at Load), never emptied or waited on.
//
// Each entry carries a key unique to it; the store records the key in the same
// transaction as the entry's rows, so an entry replayed again after a crash
// between that commit and DropFront is recognised and not written twice.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "posix/file_descriptor.h"
#include "settings/SettingsFault.h"
#include "store/OutboxFormat.h"

namespace portello {

// An outbox that exists but cannot be read, or whose damage cannot be set
// aside: the program must not start on it (its entries would be lost or written
// out of order). A settings fault: starting again cannot help until someone
// mends the file (the start-up decision ends the start with its status).
class TOutboxUnreadable : public TSettingsFault {
public:
    TOutboxUnreadable(std::filesystem::path file, std::string problem)
        : TSettingsFault(std::move(file), "", std::move(problem)) {}
};

// What Load found.
struct TOutboxLoad {
    std::size_t Kept = 0;             // entries read
    std::size_t UnreadableParts = 0;  // damaged stretches and unknown frames
    std::size_t UnreadableBytes = 0;
    std::string FirstProblem;         // why the first part could not be read
    std::filesystem::path SetAside;   // the file that holds them now; empty when none
};

class TStoreOutbox {
public:
    // Far above what a hotel's outage fills (some 200,000 entries).
    static constexpr std::size_t DefaultMostBytes = 64u << 20;

    explicit TStoreOutbox(std::filesystem::path file, std::size_t mostBytes = DefaultMostBytes)
        : File(std::move(file)), MostBytes(mostBytes) {}

    // Reads the file (absent: no entries) and sets aside what cannot be read.
    // Throws TOutboxUnreadable when the file exists but cannot be read, is not a
    // regular file, is larger than MostBytes, or its damage cannot be set aside.
    TOutboxLoad Load();
    // Appends the entry durably; throws std::runtime_error when it could not be
    // made durable (the entry is then not kept).
    void Append(const TOutboxEntry& entry);
    // Whether an entry can be appended now: the file opens for writing, is a
    // regular file with room below MostBytes, and the file system has reserved
    // the space. Answers why not in why.
    bool CanTake(std::string& why);
    // Removes the first n entries from the file and from Entries(): exactly their
    // bytes, keeping anything that follows them, also what this object never
    // read. Throws when the file could not be rewritten or no longer begins with
    // them (the entries then stay).
    void DropFront(std::size_t n);

    const std::deque<TOutboxEntry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

    // A fresh random key for an entry.
    static std::string NewKey();

    // What the file holds, read as Load reads it but changing nothing (for a
    // look from outside the program). Throws TOutboxUnreadable as Load does.
    static TOutboxScan Peek(const std::filesystem::path& file, std::size_t mostBytes = DefaultMostBytes);

    const std::filesystem::path File;
    const std::size_t MostBytes;

private:
    void OpenForAppend();
    // The file's bytes, read through a descriptor that follows no link, with the
    // bound; throws std::runtime_error (no such file: empty text and false).
    bool ReadAll(std::string& bytes) const;
    // ReadAll for Load and Peek: its errors as TOutboxUnreadable.
    bool ReadForLoad(std::string& bytes) const;
    // Writes bytes to File through a fresh file renamed over it.
    void Replace(const std::string& bytes);
    std::filesystem::path SetAside(const std::string& bytes) const;

    std::deque<TOutboxEntry> entries_;
    std::deque<std::string> frames_;  // each entry's bytes as they stand in the file
    vt::FileDescriptor file_;
};

}  // namespace portello
