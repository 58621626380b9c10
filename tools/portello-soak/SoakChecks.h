// The invariants the soak checks after the load: the issue records and room times
// in the database, the day's log line by line and request by request, and the
// server's memory over the run.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SoakRequests.h"

namespace portello::soak {

namespace fs = std::filesystem;

// Everything found wrong, and the figures of what was checked.
class TFindings {
public:
    void Violation(const std::string& what);
    int Violations() const { return violations_; }
    const std::vector<std::string>& Examples() const { return examples_; }
    std::map<std::string, long> Figures;  // name -> count, printed in the report

private:
    int violations_ = 0;
    std::vector<std::string> examples_;
};

// One kill -9 of the server during the load.
struct TKill {
    Clock::time_point At;         // just before the signal
    Clock::time_point Restarted;  // the new server listening
    long IssueRowsBefore = 0;     // the highest issue record row id when it died
};

// A request that was under way while the server was killed or down (a connection
// can still reach a dying server): it may have no response, and its work may be
// half done.
bool CutByKill(const TRecord& record, const std::vector<TKill>& kills);

// SQLite's integrity check of the database: "ok" or the problems it lists.
std::string IntegrityCheck(const fs::path& database);
// The highest row id of T_IssueCardRecord (0 when empty).
long LastIssueRowId(const fs::path& database);

// Every issue answered has exactly one T_IssueCardRecord row with its card number
// (and room, copy flag and guest); no row belongs to no request; T_Room holds, per
// room, the start time of its last new card (copies keep it).
void CheckRecords(const fs::path& database, const std::vector<TRecord>& records, const std::vector<TKill>& kills,
                  TFindings& findings);

// Every line of the day's logs whole (newline-terminated, valid UTF-8, time-stamped
// or the request text after "收到消息: "); every request's lines together and in
// the order of its outcome; the card numbers read agree with the cards issued
// before them in the log's order.
void CheckLog(const fs::path& folder, const std::vector<TRecord>& records, const std::vector<TKill>& kills,
              TFindings& findings);

struct TMemorySample {
    double Seconds = 0;  // since the load began
    long ResidentKiB = 0;
    long Threads = 0;
};

struct TMemoryVerdict {
    bool Judged = false;  // enough samples
    long FirstKiB = 0, LastKiB = 0;  // medians of the first and last thirds after warm-up
    long PeakKiB = 0;
};

// Leaves out the first quarter (warm-up: thread stacks, malloc arenas and SQLite's
// page cache filling), then compares the medians of the first and last thirds of
// the rest.
TMemoryVerdict JudgeMemory(const std::vector<TMemorySample>& samples);

}  // namespace portello::soak
