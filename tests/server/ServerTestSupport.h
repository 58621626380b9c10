// Small fixtures shared by the tests of Portello's core: a private temporary
// folder, a program folder with a fresh record store, a settable clock, a lock
// adapter that records its calls, and readers for log files and database rows.
#pragma once

#include <soci/soci.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/BaseDoorlockUnit.h"
#include "store/IssueRecord.h"
#include "store/StoreSchema.h"
#include "values/LocalDateTime.h"

namespace portello::test {

namespace fs = std::filesystem;

inline TDateTime At(int year, int month, int day, int hour, int minute, int second = 0) {
    return *EncodeDateTime({year, month, day, hour, minute, second});
}

// A folder of its own for the running test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = fs::temp_directory_path() / ("portello_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The lines of a log file, split at CR LF, the stamps left on.
inline std::vector<std::string> FileLines(const fs::path& file) {
    std::string text = ReadFile(file);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The lines of a log file without their "yyyy-mm-dd hh:nn:ss " stamps (lines that
// continue a logged text keep everything).
inline std::vector<std::string> LoggedTexts(const fs::path& file) {
    std::vector<std::string> texts;
    for (const std::string& line : FileLines(file))
        texts.push_back(line.size() >= 20 && line[4] == '-' && line[13] == ':' ? line.substr(20) : line);
    return texts;
}

inline fs::path InstallFile(const std::string& name) { return fs::path(PORTELLO_INSTALL_DIR) / name; }

// Runs SQL on a database file; rows come back as texts ("NULL" for null).
inline std::vector<std::vector<std::string>> Sql(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + database.string());
    }
    std::vector<std::vector<std::string>> rows;
    auto collect = [](void* out, int columns, char** values, char**) {
        auto& table = *static_cast<std::vector<std::vector<std::string>>*>(out);
        table.emplace_back();
        for (int i = 0; i < columns; ++i) table.back().push_back(values[i] ? values[i] : "NULL");
        return 0;
    };
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), collect, &rows, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(message);
    return rows;
}

// The statement that reads every issue row with the columns of the issue row's
// table, in the order they were added.
inline std::string SelectIssueRows(const std::string& order = "rowid") {
    return "select " + IssueColumnList() + " from T_IssueCardRecord order by " + order;
}

// Rows read by SelectIssueRows as issue records (yes/no as 1/0 or t/f).
inline std::vector<TIssueRecord> IssueRecordsOf(const std::vector<std::vector<std::string>>& rows) {
    std::vector<TIssueRecord> records;
    for (const auto& row : rows) {
        if (row.size() != IssueFields.size()) throw std::runtime_error("not a row of SelectIssueRows");
        TIssueRecord& record = records.emplace_back();
        for (std::size_t i = 0; i < IssueFields.size(); ++i)
            if (!SetIssueFieldText(record, IssueFields[i], row[i]))
                throw std::runtime_error("column " + std::string(IssueFields[i].Column) + " holds '" + row[i] + "'");
    }
    return records;
}

// What a record store file holds: its issue rows as records, and each room's
// last check-in (room number, time) in room order.
inline std::vector<TIssueRecord> StoredIssueRecords(const fs::path& database) {
    return IssueRecordsOf(Sql(database, SelectIssueRows()));
}
inline std::vector<std::vector<std::string>> StoredRoomCheckIns(const fs::path& database) {
    return Sql(database, "select RoomNo, LastCheckInTime from T_Room order by RoomNo");
}

// Creates a record store the way the installation does (the tables of version
// 1), as the program leaves it at its first connection: at the current version.
inline void CreateDatabase(const fs::path& database) {
    Sql(database, ReadFile(InstallFile("schema.sql")));
    soci::session sql("sqlite3", "db=\"" + database.string() + "\"");
    UpgradeSchema(sql, TStoreLocation::TEngine::Sqlite);
}

// A program folder as the installation leaves it: Db/EncodeMsg.ini and Client.db
// (Option.ini is left to each test).
inline void PrepareProgramFolder(const fs::path& folder) {
    fs::create_directories(folder / "Db");
    fs::copy_file(PORTELLO_RESULT_TEXTS, folder / "Db" / "EncodeMsg.ini");
    CreateDatabase(folder / "Client.db");
}

struct FakeClock {
    TDateTime Now = At(2008, 3, 14, 9, 0, 0);
    TClock Clock() {
        return [this] { return Now; };
    }
};

// A lock adapter that answers as told and remembers what it was asked.
class FakeDoorlock : public TBaseDoorlock {
public:
    struct Issue {
        std::string RegisterId, BuildingCode, FloorCode, RoomNo, GuestName;
        TDateTime Start, End;
        bool IsCopy;
    };

    bool Succeed = true;
    int64_t CardNumber = 78571413;
    std::vector<Issue> Issues;
    int Reads = 0, Erases = 0;

    bool IssueCard(const std::string& RegisterId, const std::string& BuildingCode, const std::string& FloorCode,
                   const std::string& RoomNo, const std::string& GuestName, TDateTime StartTime, TDateTime EndTime,
                   bool IsCopy, int64_t& CardNo) override {
        Issues.push_back({RegisterId, BuildingCode, FloorCode, RoomNo, GuestName, StartTime, EndTime, IsCopy});
        if (Succeed) CardNo = CardNumber;
        return Succeed;
    }
    bool ReadCard(int64_t& CardNo) override {
        ++Reads;
        if (Succeed) CardNo = CardNumber;
        return Succeed;
    }
    bool EraseCard() override {
        ++Erases;
        return Succeed;
    }
};

}  // namespace portello::test

namespace portello {

// An issue record in a failure message, column by column.
inline void PrintTo(const TIssueRecord& record, std::ostream* out) {
    *out << "{";
    for (const TIssueField& field : IssueFields)
        *out << (field.OutboxPosition == 0 ? "" : ", ") << field.Column << "="
             << IssueFieldText(record, field).value_or("(no text)");
    *out << "}";
}

}  // namespace portello
