// Writing and reading the outbox's frames (OutboxFormat.h).
#include "store/OutboxFormat.h"

#include <zlib.h>

#include <optional>

namespace portello {

namespace {

constexpr std::string_view kMarker = "\xF5OBX";
constexpr std::size_t kHeader = 4 + 1 + 4 + 4;
constexpr std::size_t kHeaderV1 = 8;
constexpr uint32_t kMostPayload = 1u << 20;  // far above any entry; a larger length is damage
// Key, room change (3), the issue mark, then the issue row.
constexpr std::size_t kIssueAt = 5;
// Format 1: "1", key, room change (3), the issue mark, the issue row's ten fields.
constexpr std::size_t kIssueAtV1 = 6;
constexpr std::size_t kFieldsV1 = kIssueAtV1 + 10;

void PutUint32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetUint32(std::string_view bytes) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

uint32_t Crc32(std::string_view bytes, uint32_t crc = 0) {
    return static_cast<uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The fields of a payload; nullopt when the lengths do not add up to it.
std::optional<std::vector<std::string_view>> SplitFields(std::string_view payload) {
    std::vector<std::string_view> fields;
    while (!payload.empty()) {
        if (payload.size() < 4) return std::nullopt;
        uint32_t size = GetUint32(payload);
        if (payload.size() - 4 < size) return std::nullopt;
        fields.push_back(payload.substr(4, size));
        payload.remove_prefix(4 + size);
    }
    return fields;
}

// The room change and the issue row from the fields that follow the key:
// kind, room key, time, issue mark, issue fields.
bool ReadWork(const std::vector<std::string_view>& f, std::size_t at, std::size_t issueFields, TStoreWork& work) {
    if (!f[at].empty()) {
        auto time = ParseStoreDateTime(f[at + 2]);
        if (!time || (f[at] != "S" && f[at] != "A")) return false;
        work.Room = TRoomChange{f[at] == "S" ? TRoomChange::TKind::Set : TRoomChange::TKind::Add,
                                std::string(f[at + 1]), *time};
    }
    if (f[at + 3] == "I") {
        TIssueRecord record;
        for (const TIssueField& field : IssueFields) {
            auto position = static_cast<std::size_t>(field.OutboxPosition);
            if (position < issueFields && !SetIssueFieldText(record, field, f[at + 4 + position])) return false;
        }
        work.Issue = std::move(record);
    } else if (!f[at + 3].empty()) {
        return false;
    }
    return true;
}

// A frame of the current format at the start of bytes: its size and entry, or
// why it cannot be read (size 0).
struct TFrameRead {
    std::size_t Size = 0;
    std::optional<TOutboxEntry> Entry;
    std::string Why;
};

TFrameRead ReadFrame(std::string_view bytes) {
    if (bytes.size() < kHeader) return {0, {}, "cut short"};
    const auto format = static_cast<unsigned char>(bytes[4]);
    const uint32_t length = GetUint32(bytes.substr(5));
    if (length > kMostPayload) return {0, {}, "damaged (length)"};
    if (bytes.size() - kHeader < length) return {0, {}, "cut short"};
    const std::string_view checked = bytes.substr(4, 1 + 4), payload = bytes.substr(kHeader, length);
    if (Crc32(payload, Crc32(checked)) != GetUint32(bytes.substr(9))) return {0, {}, "damaged (check)"};
    const std::size_t size = kHeader + length;
    if (format != OutboxFormat) return {size, {}, "format " + std::to_string(format) + " is not known here"};
    auto fields = SplitFields(payload);
    if (!fields || fields->size() < kIssueAt) return {size, {}, "not an entry"};
    const std::size_t issueFields = fields->size() - kIssueAt;
    if (issueFields > IssueFields.size())
        return {size, {}, "an issue row of " + std::to_string(issueFields) + " fields (written by a later version)"};
    std::vector<std::string_view> f = std::move(*fields);
    f.resize(kIssueAt + IssueFields.size());
    TOutboxEntry entry{std::string(f[0]), {}};
    if (!ReadWork(f, 1, issueFields, entry.Work)) return {size, {}, "not an entry"};
    return {size, std::move(entry), {}};
}

// A frame of format 1 at the start of bytes; size 0 when there is none.
TFrameRead ReadFrameV1(std::string_view bytes) {
    if (bytes.size() < kHeaderV1 + 5) return {};
    const uint32_t length = GetUint32(bytes);
    // Its payload begins with the field "1": a cheap test before the checksum.
    if (length > kMostPayload || bytes.size() - kHeaderV1 < length ||
        bytes.substr(kHeaderV1, 5) != std::string_view("\1\0\0\0" "1", 5))
        return {};
    const std::string_view payload = bytes.substr(kHeaderV1, length);
    if (Crc32(payload) != GetUint32(bytes.substr(4))) return {};
    auto fields = SplitFields(payload);
    if (!fields || fields->size() != kFieldsV1) return {kHeaderV1 + length, {}, "not an entry"};
    TOutboxEntry entry{std::string((*fields)[1]), {}};
    if (!ReadWork(*fields, 2, 10, entry.Work)) return {kHeaderV1 + length, {}, "not an entry"};
    return {kHeaderV1 + length, std::move(entry), {}};
}

bool MayStartFrame(std::string_view rest) {
    if (rest.starts_with(kMarker)) return true;
    return ReadFrameV1(rest).Size != 0;
}

}  // namespace

std::size_t TOutboxScan::UnreadableBytes() const {
    std::size_t bytes = 0;
    for (const TPart& part : Unreadable) bytes += part.Length;
    return bytes;
}

std::string OutboxFrame(const TOutboxEntry& entry) {
    std::vector<std::string> fields{entry.Key};
    const TStoreWork& w = entry.Work;
    if (w.Room)
        fields.insert(fields.end(), {w.Room->Kind == TRoomChange::TKind::Set ? "S" : "A", w.Room->RoomNo,
                                     StoreDateTimeText(w.Room->LastCheckInTime).value_or("")});
    else
        fields.insert(fields.end(), 3, "");
    fields.push_back(w.Issue ? "I" : "");
    if (w.Issue) {
        fields.resize(kIssueAt + IssueFields.size());
        for (const TIssueField& field : IssueFields)
            fields[kIssueAt + static_cast<std::size_t>(field.OutboxPosition)] =
                IssueFieldText(*w.Issue, field).value_or("");
    }
    std::string payload;
    for (const std::string& field : fields) {
        PutUint32(payload, static_cast<uint32_t>(field.size()));
        payload += field;
    }
    std::string checked(1, static_cast<char>(OutboxFormat));
    PutUint32(checked, static_cast<uint32_t>(payload.size()));
    std::string frame(kMarker);
    frame += checked;
    PutUint32(frame, Crc32(payload, Crc32(checked)));
    return frame + payload;
}

TOutboxScan ScanOutbox(std::string_view bytes) {
    TOutboxScan scan;
    std::size_t at = 0;
    auto unreadable = [&](std::size_t offset, std::size_t length, const std::string& why) {
        // Adjacent damage is one part, named by its first cause.
        if (!scan.Unreadable.empty()) {
            TOutboxScan::TPart& last = scan.Unreadable.back();
            if (last.Offset + last.Length == offset) {
                last.Length += length;
                return;
            }
        }
        scan.Unreadable.push_back({offset, length, why});
    };
    while (at < bytes.size()) {
        const std::string_view rest = bytes.substr(at);
        TFrameRead frame = rest.starts_with(kMarker) ? ReadFrame(rest) : ReadFrameV1(rest);
        if (frame.Size == 0 && frame.Why.empty()) frame.Why = "not a frame";
        if (frame.Entry) {
            scan.Entries.push_back(std::move(*frame.Entry));
            scan.Frames.emplace_back(rest.substr(0, frame.Size));
            at += frame.Size;
            continue;
        }
        if (frame.Size != 0) {
            // Whole and checked, but not for this program to read: kept aside as it is.
            unreadable(at, frame.Size, frame.Why);
            at += frame.Size;
            continue;
        }
        // Damage: go on at the next place where a frame may start.
        std::size_t next = at + 1;
        while (next < bytes.size() && !MayStartFrame(bytes.substr(next))) ++next;
        unreadable(at, next - at, frame.Why);
        at = next;
    }
    return scan;
}

std::size_t ReadOutboxFrames(std::string_view bytes, std::deque<TOutboxEntry>& entries,
                             std::deque<std::string>* frames) {
    TOutboxScan scan = ScanOutbox(bytes);
    std::size_t size = 0;
    for (const std::string& frame : scan.Frames) size += frame.size();
    for (auto& entry : scan.Entries) entries.push_back(std::move(entry));
    if (frames)
        for (auto& frame : scan.Frames) frames->push_back(std::move(frame));
    return size;
}

}  // namespace portello
