// TStoreOutbox: the record store's writes that could not be made yet, kept in a
// small file beside the program until the store takes them, in order.
//
// The file is append-only: each entry is one frame — payload length (4 bytes,
// little-endian), CRC-32 of the payload (4 bytes), payload — appended with one
// write and made durable with fdatasync before Append returns. A crash in the
// middle of an append leaves a torn last frame; Load stops at the first frame
// whose length or checksum does not hold and cuts the file back to the whole
// frames before it, so later appends follow good data. Entries already written
// to the store are taken off the front by DropFront (the file is replaced
// atomically, or emptied).
//
// Each entry carries a key unique to it; the store records the key in the same
// transaction as the entry's rows, so an entry replayed again after a crash
// between that commit and DropFront is recognised and not written twice.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>

#include "store/StoreWork.h"
#include "posix/file_descriptor.h"

namespace portello {

struct TOutboxEntry {
    std::string Key;  // 32 hexadecimal digits, random
    TStoreWork Work;
};

class TStoreOutbox {
public:
    explicit TStoreOutbox(std::filesystem::path file) : File(std::move(file)) {}

    // Reads the file (absent: no entries) and cuts off a torn tail. Throws
    // std::runtime_error when the file exists but cannot be read or repaired.
    void Load();
    // Appends the entry durably; throws std::runtime_error when it could not be
    // made durable (the entry is then not kept).
    void Append(const TOutboxEntry& entry);
    // Removes the first n entries from the file and from Entries(); throws when
    // the file could not be rewritten (the entries then stay).
    void DropFront(std::size_t n);

    const std::deque<TOutboxEntry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

    // A fresh random key for an entry.
    static std::string NewKey();

    const std::filesystem::path File;

private:
    void OpenForAppend();

    std::deque<TOutboxEntry> entries_;
    std::deque<std::string> frames_;  // each entry's frame as written
    vt::FileDescriptor file_;
};

// The frame of an entry and back (exposed for the tests of the format).
std::string OutboxFrame(const TOutboxEntry& entry);
// Reads the frames at the start of bytes; answers the length of the whole frames
// read. Entries whose payload does not decode are skipped.
std::size_t ReadOutboxFrames(std::string_view bytes, std::deque<TOutboxEntry>& entries,
                             std::deque<std::string>* frames = nullptr);

}  // namespace portello
