#include "SoakChecks.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace portello::soak {

namespace {

constexpr std::size_t MaxExamples = 30;

// A read-only connection, closed on every path.
class TDatabase {
public:
    explicit TDatabase(const fs::path& file, int flags = SQLITE_OPEN_READONLY) {
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + file.string() + ": " + error);
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    ~TDatabase() { sqlite3_close(db_); }
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    // Runs the query and hands each row's columns, as text, to the callback.
    template <class Row>
    void Query(const std::string& sql, Row&& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        std::vector<std::string> columns(static_cast<std::size_t>(sqlite3_column_count(statement)));
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                columns[static_cast<std::size_t>(i)] = text ? reinterpret_cast<const char*>(text) : "";
            }
            row(columns);
        }
        std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        if (!error.empty()) throw std::runtime_error(sql + ": " + error);
    }

private:
    sqlite3* db_ = nullptr;
};

std::string Context(const TRecord& record) {
    return "request " + std::to_string(record.Id) + " (" + KindName(record.Kind) + ", room " + record.Room.Key() + ")";
}

// ---------------------------------------------------------------- the log --

bool ValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra == 1 && c < 0xC2) || (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()))
            return false;
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next >> 6) != 2) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

struct TLogLine {
    std::string Where;  // file:line
    bool Stamped = false;
    std::string Text;  // without the stamp
};

// "yyyy-mm-dd hh:nn:ss " with plausible fields.
bool Stamp(const std::string& line) {
    static const std::regex stamp("([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) ");
    if (line.size() < 20) return false;
    std::smatch m;
    std::string head = line.substr(0, 20);
    if (!std::regex_match(head, m, stamp)) return false;
    int month = std::stoi(m[2]), day = std::stoi(m[3]), hour = std::stoi(m[4]), minute = std::stoi(m[5]),
        second = std::stoi(m[6]);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 60;
}

std::vector<TLogLine> ReadLogLines(const fs::path& folder, TFindings& findings) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".LOG") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) findings.Violation("no log file in " + folder.string());
    std::vector<TLogLine> lines;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        std::string text = content.str();
        if (!text.empty() && !text.ends_with("\r\n"))
            findings.Violation(file.filename().string() + ": the last line is not ended by CR LF");
        std::size_t start = 0, number = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 2;
            TLogLine entry;
            entry.Where = file.filename().string() + ":" + std::to_string(++number);
            if (line.find_first_of("\r\n") != std::string::npos)
                findings.Violation(entry.Where + ": a stray line break inside the line");
            if (!ValidUtf8(line)) findings.Violation(entry.Where + ": not valid UTF-8");
            entry.Stamped = Stamp(line);
            entry.Text = entry.Stamped ? line.substr(20) : line;
            lines.push_back(std::move(entry));
        }
    }
    findings.Figures["log lines checked"] = static_cast<long>(lines.size());
    return lines;
}

// A line a request's block must hold: the text exactly, or (for failures, whose
// result text is the library's) starting with it.
struct TExpected {
    std::string Text;
    bool Prefix = false;
    bool Matches(const std::string& line) const { return Prefix ? line.starts_with(Text) : line == Text; }
};

std::vector<TExpected> ExpectedLines(const TRecord& record, bool ok, int64_t cardNo) {
    std::string n = std::to_string(cardNo), room = record.Room.RoomNo();
    switch (record.Kind) {
        case TKind::IssueNew:
        case TKind::IssueCopy:
            if (ok) return {{"发卡成功,卡号为:," + n}, {"房间(" + room + ")发卡成功"}, {"完成一次操作"}};
            return {{"发卡失败：", true}, {"房间(" + room + ")发卡失败"}, {"完成一次操作"}};
        case TKind::Read:
            if (ok) return {{"读卡成功,卡号为:," + n}, {"读卡成功，卡号为：" + n}, {"完成一次操作"}};
            return {{"读卡失败：", true}, {"读卡失败"}, {"完成一次操作"}};
        case TKind::Erase:
            if (ok) return {{"销卡成功"}, {"注销卡成功"}, {"完成一次操作"}};
            return {{"销卡失败：", true}, {"注销卡失败"}, {"完成一次操作"}};
    }
    return {};
}

// The outcome the adapter's line reports, for a request whose response was lost.
std::optional<std::pair<bool, int64_t>> OutcomeFromLine(const std::string& line) {
    for (const char* success : {"发卡成功,卡号为:,", "读卡成功,卡号为:,"})
        if (line.starts_with(success)) return std::pair{true, std::stoll(line.substr(std::string(success).size()))};
    if (line == "销卡成功") return std::pair{true, int64_t{0}};
    for (const char* failure : {"发卡失败：", "读卡失败：", "销卡失败："})
        if (line.starts_with(failure)) return std::pair{false, int64_t{0}};
    return std::nullopt;
}

// What the soak knows of the card on the encoder, replayed in the log's order.
struct TCardReplay {
    static constexpr int64_t Unknown = -1;
    std::optional<int64_t> Base;  // the card's identity part of every card number
    int64_t Room = 0;             // the room on the card; 0 empty
    bool RoomKnown() const { return Room != Unknown; }
};

}  // namespace

void TFindings::Violation(const std::string& what) {
    ++violations_;
    if (examples_.size() < MaxExamples) examples_.push_back(what);
}

bool CutByKill(const TRecord& record, const std::vector<TKill>& kills) {
    return std::any_of(kills.begin(), kills.end(),
                       [&](const TKill& kill) { return record.Sent <= kill.Restarted && kill.At <= record.Done; });
}

std::string IntegrityCheck(const fs::path& database) {
    // Read-write, as the server opens it: a journal left by a killed server is
    // rolled back first, as the server's next start would do.
    TDatabase db(database, SQLITE_OPEN_READWRITE);
    std::string result;
    db.Query("PRAGMA integrity_check", [&](const std::vector<std::string>& row) {
        result += (result.empty() ? "" : "; ") + row[0];
    });
    return result;
}

long LastIssueRowId(const fs::path& database) {
    TDatabase db(database, SQLITE_OPEN_READWRITE);
    long last = 0;
    db.Query("select coalesce(max(rowid), 0) from T_IssueCardRecord",
             [&](const std::vector<std::string>& row) { last = std::stol(row[0]); });
    return last;
}

void CheckRecords(const fs::path& database, const std::vector<TRecord>& records, const std::vector<TKill>& kills,
                  TFindings& findings) {
    struct TRow {
        long RowId;
        std::string RegisterId, CardNo, RoomNo, IsCopy, GuestName, LastCheckInTime;
    };
    TDatabase db(database);
    std::vector<TRow> rows;
    db.Query("select rowid, RegisterId, CardNo, RoomNo, IsCopy, GuestName, LastCheckInTime "
             "from T_IssueCardRecord order by rowid",
             [&](const std::vector<std::string>& c) { rows.push_back({std::stol(c[0]), c[1], c[2], c[3], c[4], c[5], c[6]}); });
    std::map<std::string, std::string> roomTimes;
    db.Query("select RoomNo, LastCheckInTime from T_Room",
             [&](const std::vector<std::string>& c) { roomTimes[c[0]] = c[1]; });
    findings.Figures["issue record rows checked"] = static_cast<long>(rows.size());
    findings.Figures["T_Room rows checked"] = static_cast<long>(roomTimes.size());

    // Every issue request against its rows.
    std::unordered_map<std::string, std::vector<const TRow*>> byRegisterId;
    for (const auto& row : rows) byRegisterId[row.RegisterId].push_back(&row);
    std::unordered_map<std::string, const TRecord*> issues;
    long answered200 = 0;
    for (const auto& record : records) {
        if (!IsIssue(record.Kind)) continue;
        std::string registerId = RegisterIdOf(record.Id);
        issues[registerId] = &record;
        const auto& found = byRegisterId[registerId];
        // Exactly one row; none only when a kill cut the request before its record.
        bool rowsAsExpected = found.size() == 1 || (found.empty() && !record.Response && CutByKill(record, kills));
        if (!rowsAsExpected) {
            findings.Violation(Context(record) + ": " + std::to_string(found.size()) + " issue record rows" +
                               (record.Response ? " for an answered issue" : ""));
            continue;
        }
        if (found.empty()) continue;
        const TRow& row = *found.front();
        if (record.Response) {
            std::string cardNo = record.Response->Ok ? std::to_string(record.Response->CardNo) : "0";
            if (record.Response->Ok) ++answered200;
            if (row.CardNo != cardNo)
                findings.Violation(Context(record) + ": answered card number " + cardNo + ", row says " + row.CardNo);
        }
        if (row.RoomNo != record.Room.Key() || row.IsCopy != (record.Kind == TKind::IssueCopy ? "1" : "0") ||
            row.GuestName != GuestNameOf(record.Id))
            findings.Violation(Context(record) + ": its row holds room " + row.RoomNo + ", copy " + row.IsCopy +
                               ", guest " + row.GuestName);
    }
    findings.Figures["issue \"200\" responses with their row"] = answered200;
    for (const auto& row : rows)
        if (!issues.count(row.RegisterId))
            findings.Violation("issue record row " + std::to_string(row.RowId) + " (" + row.RegisterId +
                               ") belongs to no request");

    // T_Room replayed from the issue records in the order they were written. A kill
    // may have cut a request between its room update and its issue record: the
    // rooms of the requests under way then are unknown until their next record.
    enum class TState { None, Known, Unknown };
    struct TRoomTime {
        TState State = TState::None;
        std::string Time;
    };
    std::map<std::string, TRoomTime> replay;
    std::size_t nextKill = 0;
    auto passKillsBefore = [&](long rowId) {
        while (nextKill < kills.size() && kills[nextKill].IssueRowsBefore < rowId) {
            for (const auto& record : records)
                if (IsIssue(record.Kind) && CutByKill(record, {kills[nextKill]}))
                    replay[record.Room.Key()].State = TState::Unknown;
            ++nextKill;
        }
    };
    for (const auto& row : rows) {
        passKillsBefore(row.RowId);
        TRoomTime& room = replay[row.RoomNo];
        if (row.IsCopy == "0") {
            if (row.CardNo != "0") room = {TState::Known, row.LastCheckInTime};
        } else if (room.State == TState::Known) {
            if (row.LastCheckInTime != room.Time)
                findings.Violation("issue record row " + std::to_string(row.RowId) + ": a copy card for room " +
                                   row.RoomNo + " starts at " + row.LastCheckInTime + ", the stay began " + room.Time);
        } else {
            room = {TState::Known, row.LastCheckInTime};  // the room was added with the copy's start
        }
    }
    passKillsBefore(std::numeric_limits<long>::max());
    for (const auto& [key, room] : replay) {
        auto stored = roomTimes.find(key);
        if (room.State == TState::Known && (stored == roomTimes.end() || stored->second != room.Time))
            findings.Violation("T_Room " + key + " holds " + (stored == roomTimes.end() ? "no row" : stored->second) +
                               ", its last new card started " + room.Time);
    }
    for (const auto& [key, time] : roomTimes)
        if (!replay.count(key) || replay[key].State == TState::None)
            findings.Violation("T_Room " + key + " has a row that no issue explains");
}

void CheckLog(const fs::path& folder, const std::vector<TRecord>& records, const std::vector<TKill>& kills,
              TFindings& findings) {
    std::vector<TLogLine> lines = ReadLogLines(folder, findings);
    std::unordered_map<int, const TRecord*> byId;
    for (const auto& record : records) byId[record.Id] = &record;
    std::unordered_map<int, int> blocksOf;
    std::map<std::string, int> newRoomLines;
    static const std::regex requestId("<RequestID>([0-9]+)</RequestID>");
    TCardReplay card;
    long starts = 0, blocks = 0, readsVerified = 0;

    std::size_t i = 0;
    while (i < lines.size()) {
        const TLogLine& line = lines[i];
        if (!line.Stamped) {
            findings.Violation(line.Where + ": a line without its time stamp");
            ++i;
            continue;
        }
        if (line.Text == "系统初始化成功") {  // a (re)start: the soak laid a fresh card
            ++starts;
            card.Room = 0;
            ++i;
            continue;
        }
        if (line.Text.starts_with("record store tables ")) {  // the store's first connection upgraded them
            ++i;
            continue;
        }
        if (line.Text != "收到消息: ") {
            findings.Violation(line.Where + ": a line outside every request: " + line.Text);
            ++i;
            continue;
        }
        // One request: its text on the next line, then its own lines up to "完成一次操作".
        ++blocks;
        std::size_t begin = i++;
        std::smatch match;
        const TRecord* record = nullptr;
        if (i < lines.size() && !lines[i].Stamped && std::regex_search(lines[i].Text, match, requestId)) {
            auto found = byId.find(std::stoi(match[1]));
            if (found != byId.end()) record = found->second;
            ++i;
        }
        std::vector<std::string> own;
        bool complete = false;
        while (i < lines.size() && lines[i].Stamped && lines[i].Text != "收到消息: " &&
               lines[i].Text != "系统初始化成功") {
            own.push_back(lines[i++].Text);
            if (own.back() == "完成一次操作") {
                complete = true;
                break;
            }
        }
        if (!record) {
            findings.Violation(lines[begin].Where + ": a request the soak did not send");
            card.Room = TCardReplay::Unknown;
            continue;
        }
        const TRecord& r = *record;
        ++blocksOf[r.Id];
        bool cut = CutByKill(r, kills);
        if (!complete && !cut) findings.Violation(lines[begin].Where + ": " + Context(r) + ": its lines end early");

        // "新建房间": before the card for a copy, after it for a new card; once per room.
        std::string newRoom = "新建房间" + r.Room.Key();
        auto added = std::find(own.begin(), own.end(), newRoom);
        if (added != own.end()) {
            std::size_t at = static_cast<std::size_t>(added - own.begin());
            if (!IsIssue(r.Kind) || at != (r.Kind == TKind::IssueCopy ? 1u : 2u))
                findings.Violation(lines[begin].Where + ": " + Context(r) + ": \"" + newRoom + "\" out of place");
            if (++newRoomLines[r.Room.Key()] > 1)
                findings.Violation(lines[begin].Where + ": a second \"" + newRoom + "\"");
            own.erase(added);
        }

        bool ok = false;
        int64_t cardNo = 0;
        bool known = false;
        if (r.Response) {
            ok = r.Response->Ok;
            cardNo = r.Response->CardNo;
            known = true;
        } else if (own.size() >= 2) {
            if (auto outcome = OutcomeFromLine(own[1])) {
                std::tie(ok, cardNo) = *outcome;
                known = true;
            }
        }
        std::vector<TExpected> expected{{"执行操作->"}};
        if (known) {
            auto rest = ExpectedLines(r, ok, cardNo);
            expected.insert(expected.end(), rest.begin(), rest.end());
        }
        bool inOrder = own.size() <= expected.size() && (complete ? own.size() == expected.size() : true);
        for (std::size_t k = 0; inOrder && k < own.size(); ++k) inOrder = expected[k].Matches(own[k]);
        if (!inOrder) {
            std::string got;
            for (const auto& text : own) got += " | " + text;
            findings.Violation(lines[begin].Where + ": " + Context(r) + ": lines out of order or unexpected:" + got);
        }

        // The card on the encoder, as the requests in the log's order leave it.
        if (!complete || !known) {
            card.Room = TCardReplay::Unknown;
            continue;
        }
        int64_t number = r.Room.Number;
        switch (r.Kind) {
            case TKind::IssueNew:
            case TKind::IssueCopy:
                if (!ok) {
                    card.Room = TCardReplay::Unknown;
                    break;
                }
                if (card.Base && cardNo - number != *card.Base)
                    findings.Violation(lines[begin].Where + ": " + Context(r) + ": card number " +
                                       std::to_string(cardNo) + " is not the card's identity and the room");
                card.Base = cardNo - number;
                card.Room = r.Room.Number;
                break;
            case TKind::Read:
                if (!ok) break;
                if (card.Base && card.RoomKnown()) {
                    ++readsVerified;
                    if (cardNo != *card.Base + card.Room)
                        findings.Violation(lines[begin].Where + ": " + Context(r) + ": read card number " +
                                           std::to_string(cardNo) + ", the card holds room " +
                                           std::to_string(card.Room));
                }
                if (card.Base) card.Room = cardNo - *card.Base;
                else if (card.RoomKnown()) card.Base = cardNo - card.Room;
                break;
            case TKind::Erase:
                if (ok) card.Room = 0;
                else card.Room = TCardReplay::Unknown;
                break;
        }
    }

    for (const auto& record : records) {
        int n = blocksOf[record.Id];
        if (n > 1 || (n == 0 && (record.Response || !CutByKill(record, kills))))
            findings.Violation(Context(record) + ": " + std::to_string(n) + " times in the log");
    }
    if (starts != static_cast<long>(kills.size()) + 1)
        findings.Violation(std::to_string(starts) + " start-ups in the log for " + std::to_string(kills.size()) +
                           " kills");
    findings.Figures["requests found in the log"] = blocks;
    findings.Figures["card numbers read checked against the issue before"] = readsVerified;
}

TMemoryVerdict JudgeMemory(const std::vector<TMemorySample>& samples) {
    TMemoryVerdict verdict;
    for (const auto& s : samples) verdict.PeakKiB = std::max(verdict.PeakKiB, s.ResidentKiB);
    std::size_t warm = samples.size() / 4;
    std::size_t third = (samples.size() - warm) / 3;
    if (third < 5) return verdict;
    auto median = [](std::vector<long> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<long> first, last;
    for (std::size_t k = 0; k < third; ++k) {
        first.push_back(samples[warm + k].ResidentKiB);
        last.push_back(samples[samples.size() - third + k].ResidentKiB);
    }
    verdict.Judged = true;
    verdict.FirstKiB = median(first);
    verdict.LastKiB = median(last);
    return verdict;
}

}  // namespace portello::soak
