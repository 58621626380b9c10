// The bytes of the record store's outbox (StoreOutbox.h): one frame per entry,
// written one after the other.
//
// A frame of the current format (2):
//
//   marker   4 bytes  F5 4F 42 58 ("\xF5OBX"; 0xF5 never occurs in UTF-8 text)
//   format   1 byte   2
//   length   4 bytes  payload length, little-endian
//   check    4 bytes  CRC-32 of format, length and payload, little-endian
//   payload           fields, each a 4-byte little-endian length and its bytes:
//                     the entry's key; the room change (kind "S" or "A", room
//                     key, time; three empty fields without one); "I" when an
//                     issue row follows (else empty), then the issue row's
//                     fields by their outbox position (IssueRecord.h).
//
// An issue row written before a field was added is the same list cut short:
// the missing fields read as their defaults. A frame is read whole or not at
// all; after a damaged one, reading goes on at the next marker, so one bad byte
// costs one entry, not the rest of the file.
//
// Format 1 (the outbox before the marker): length, CRC-32 of the payload,
// payload of 16 fields, the first "1", the issue row's ten first fields at 6 to
// 15. Frames of format 1 are still read, also after damage.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "store/StoreWork.h"

namespace portello {

struct TOutboxEntry {
    std::string Key;  // 32 hexadecimal digits, random
    TStoreWork Work;
};

inline constexpr int OutboxFormat = 2;

// The frame of an entry in the current format.
std::string OutboxFrame(const TOutboxEntry& entry);

// What a run of outbox bytes holds.
struct TOutboxScan {
    std::deque<TOutboxEntry> Entries;  // every whole, readable entry, in order
    std::deque<std::string> Frames;    // each one's bytes as they stand in the file
    // The bytes that could not be read, in order: damaged or cut frames, frames of
    // a format this program does not know, anything between frames.
    struct TPart {
        std::size_t Offset = 0, Length = 0;
        std::string Why;
    };
    std::vector<TPart> Unreadable;
    std::size_t UnreadableBytes() const;
};

TOutboxScan ScanOutbox(std::string_view bytes);

// The entries of the readable frames (for a quick look at an outbox file);
// answers how many bytes they take.
std::size_t ReadOutboxFrames(std::string_view bytes, std::deque<TOutboxEntry>& entries,
                             std::deque<std::string>* frames = nullptr);

}  // namespace portello
