#include "store/StoreOutbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace portello {

namespace {

constexpr std::size_t kHeader = 8;
constexpr uint32_t kMostPayload = 1u << 20;  // far above any entry; a larger length is a torn frame
constexpr std::size_t kIssueFieldsAt = 6;  // key, the room change, "I", then the issue row by outbox position
constexpr std::size_t kFields = kIssueFieldsAt + 10;
const std::string kVersion = "1";

std::runtime_error SystemError(const std::string& what, const std::filesystem::path& file) {
    return std::runtime_error("outbox " + file.string() + ": " + what + ": " + std::strerror(errno));
}

void PutUint32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetUint32(std::string_view bytes) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

uint32_t Crc32(std::string_view bytes) {
    return static_cast<uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string TimeText(TDateTime value) { return StoreDateTimeText(value).value_or(""); }

std::vector<std::string> Fields(const TOutboxEntry& entry) {
    std::vector<std::string> f{kVersion, entry.Key};
    const TStoreWork& w = entry.Work;
    if (w.Room)
        f.insert(f.end(), {w.Room->Kind == TRoomChange::TKind::Set ? "S" : "A", w.Room->RoomNo,
                           TimeText(w.Room->LastCheckInTime)});
    else
        f.insert(f.end(), {"", "", ""});
    f.push_back(w.Issue ? "I" : "");
    f.resize(kFields);
    if (w.Issue)
        for (const TIssueField& field : IssueFields)
            f[kIssueFieldsAt + static_cast<std::size_t>(field.OutboxPosition)] =
                IssueFieldText(*w.Issue, field).value_or("");
    return f;
}

std::optional<TOutboxEntry> EntryOf(const std::vector<std::string>& f) {
    if (f.size() != kFields || f[0] != kVersion) return std::nullopt;
    TOutboxEntry entry{f[1], {}};
    if (!f[2].empty()) {
        auto time = ParseStoreDateTime(f[4]);
        if (!time || (f[2] != "S" && f[2] != "A")) return std::nullopt;
        entry.Work.Room = TRoomChange{f[2] == "S" ? TRoomChange::TKind::Set : TRoomChange::TKind::Add, f[3], *time};
    }
    if (f[5] == "I") {
        TIssueRecord record;
        for (const TIssueField& field : IssueFields) {
            std::size_t at = kIssueFieldsAt + static_cast<std::size_t>(field.OutboxPosition);
            if (at < f.size() && !SetIssueFieldText(record, field, f[at])) return std::nullopt;
        }
        entry.Work.Issue = std::move(record);
    }
    return entry;
}

// Writes all bytes; answers false on a short or failed write.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SyncFolder(const std::filesystem::path& file) {
    vt::FileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen()) ::fsync(folder.Get());
}

}  // namespace

std::string OutboxFrame(const TOutboxEntry& entry) {
    std::string payload;
    for (const std::string& field : Fields(entry)) {
        PutUint32(payload, static_cast<uint32_t>(field.size()));
        payload += field;
    }
    std::string frame;
    PutUint32(frame, static_cast<uint32_t>(payload.size()));
    PutUint32(frame, Crc32(payload));
    return frame + payload;
}

std::size_t ReadOutboxFrames(std::string_view bytes, std::deque<TOutboxEntry>& entries,
                             std::deque<std::string>* frames) {
    std::size_t good = 0;
    while (bytes.size() - good >= kHeader) {
        std::string_view rest = bytes.substr(good);
        uint32_t length = GetUint32(rest), crc = GetUint32(rest.substr(4));
        if (length > kMostPayload || rest.size() - kHeader < length) break;
        std::string_view payload = rest.substr(kHeader, length);
        if (Crc32(payload) != crc) break;
        std::vector<std::string> fields;
        for (std::string_view p = payload; p.size() >= 4;) {
            uint32_t size = GetUint32(p);
            if (p.size() - 4 < size) break;
            fields.emplace_back(p.substr(4, size));
            p.remove_prefix(4 + size);
        }
        // A frame whose checksum holds was written whole by this program; one that
        // does not decode (a later format) is passed over rather than stopping the rest.
        if (auto entry = EntryOf(fields)) {
            entries.push_back(std::move(*entry));
            if (frames) frames->emplace_back(rest.substr(0, kHeader + length));
        }
        good += kHeader + length;
    }
    return good;
}

std::string TStoreOutbox::NewKey() {
    static std::random_device device;
    static const char* kHex = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 4; ++i) {
        uint32_t word = device();
        for (int j = 0; j < 8; ++j) key += kHex[(word >> (4 * j)) & 15];
    }
    return key;
}

void TStoreOutbox::OpenForAppend() {
    if (file_.IsOpen()) return;
    bool existed = std::filesystem::exists(File);
    // The outbox holds guest names: for the owner and group only, like the log.
    file_.Reset(::open(File.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
    if (!file_.IsOpen()) throw SystemError("cannot open", File);
    if (!existed) SyncFolder(File);
}

void TStoreOutbox::Load() {
    entries_.clear();
    frames_.clear();
    file_.Reset();
    vt::FileDescriptor in(::open(File.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.IsOpen()) {
        if (errno == ENOENT) return;
        throw SystemError("cannot read", File);
    }
    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw SystemError("cannot read", File);
        if (n == 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    std::size_t good = ReadOutboxFrames(bytes, entries_, &frames_);
    if (good < bytes.size()) {
        OpenForAppend();
        if (::ftruncate(file_.Get(), static_cast<off_t>(good)) != 0 || ::fdatasync(file_.Get()) != 0)
            throw SystemError("cannot cut off the torn tail", File);
    }
}

void TStoreOutbox::Append(const TOutboxEntry& entry) {
    OpenForAppend();
    std::string frame = OutboxFrame(entry);
    struct stat info {};
    if (::fstat(file_.Get(), &info) != 0) throw SystemError("cannot examine", File);
    if (!WriteAll(file_.Get(), frame) || ::fdatasync(file_.Get()) != 0) {
        std::runtime_error error = SystemError("cannot write", File);
        // A part of the frame may have reached the file; cut it off so the next
        // append follows whole frames (Load would drop everything after it).
        if (::ftruncate(file_.Get(), info.st_size) != 0) file_.Reset();
        throw error;
    }
    entries_.push_back(entry);
    frames_.push_back(std::move(frame));
}

void TStoreOutbox::DropFront(std::size_t n) {
    n = std::min(n, entries_.size());
    if (n == 0) return;
    if (n == entries_.size()) {
        OpenForAppend();
        if (::ftruncate(file_.Get(), 0) != 0 || ::fdatasync(file_.Get()) != 0) throw SystemError("cannot empty", File);
    } else {
        std::filesystem::path fresh = File;
        fresh += ".new";
        {
            vt::FileDescriptor out(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
            if (!out.IsOpen()) throw SystemError("cannot create", fresh);
            bool ok = true;
            for (std::size_t i = n; i < frames_.size() && ok; ++i) ok = WriteAll(out.Get(), frames_[i]);
            if (!ok || ::fdatasync(out.Get()) != 0 || !out.Reset()) {
                std::runtime_error error = SystemError("cannot write", fresh);
                std::filesystem::remove(fresh);
                throw error;
            }
        }
        if (::rename(fresh.c_str(), File.c_str()) != 0) throw SystemError("cannot replace", File);
        SyncFolder(File);
        file_.Reset();
    }
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(n));
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<long>(n));
}

}  // namespace portello
