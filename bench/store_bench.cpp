// The record store's writes of one IssueCard for a new stay (the room's time and
// the issue row, one transaction with its outbox key, as the door-lock handler
// makes them), through TDoorlockRecordManager:
//   BM_IssueWritesSqlite      Client.db made from schema.sql in a temporary folder,
//                             WAL and synchronous=FULL as the store sets them
//   BM_IssueWritesPostgresql  the database named by PORTELLO_BENCH_PG (libpq keywords
//                             of a database holding schema-postgresql.sql); skipped
//                             when the variable is not set
// 400 rooms in turn, so most writes update a room row and some add it.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "store/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"

namespace {

namespace fs = std::filesystem;
using namespace portello;

// A temporary folder, removed with what it holds.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "store_bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Client.db made from the installation's schema.sql.
bool CreateSqliteStore(const fs::path& file, std::string& error) {
    std::ifstream in(fs::path(PORTELLO_INSTALL_DIR) / "schema.sql");
    std::ostringstream schema;
    schema << in.rdbuf();
    sqlite3* db = nullptr;
    char* message = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

TStoreWork IssueWork(long n, const std::string& building) {
    const TDateTime now = LocalNow();
    const std::string room = building + "02" + std::to_string(100 + n % 400);
    TStoreWork work;
    work.Room = TRoomChange{TRoomChange::TKind::Set, room, now};
    work.Issue = TIssueRecord{"BENCH-" + std::to_string(n), "167149292", room, 1, now,
                              *EncodeDateTime({2026, 12, 15, 14, 0, 0}), *EncodeDateTime({2026, 12, 17, 12, 0, 0}),
                              false, "测试客人", now};
    return work;
}

void RunWrites(benchmark::State& state, TDoorlockRecordManager& store, const std::string& building) {
    if (!store.Open()) {
        state.SkipWithError("the store does not open (see the log in the temporary folder)");
        return;
    }
    long n = 0, failed = 0;
    for (auto _ : state)
        if (!store.Write(IssueWork(n++, building))) ++failed;
    if (failed) state.SkipWithError("writes failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_IssueWritesSqlite(benchmark::State& state) {
    TTempFolder folder;
    std::string error;
    if (!CreateSqliteStore(folder.Path() / "Client.db", error)) {
        state.SkipWithError(("cannot create Client.db: " + error).c_str());
        return;
    }
    TLogFile log(folder.Path() / "bench.LOG");
    TDoorlockRecordManager store(log);
    store.SetDatabaseFileName(folder.Path() / "Client.db");
    store.SetOutboxFile(folder.Path() / "Outbox.dat");
    RunWrites(state, store, "01");
}
BENCHMARK(BM_IssueWritesSqlite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IssueWritesPostgresql(benchmark::State& state) {
    const char* conninfo = std::getenv("PORTELLO_BENCH_PG");
    if (!conninfo || !*conninfo) {
        state.SkipWithError("PORTELLO_BENCH_PG names no database");
        return;
    }
    TTempFolder folder;
    TLogFile log(folder.Path() / "bench.LOG");
    TDoorlockRecordManager store(log);
    store.SetLocation(TStoreLocation::FromSetting(std::string("postgresql: ") + conninfo),
                      folder.Path() / "unused.db");
    store.SetOutboxFile(folder.Path() / "Outbox.dat");
    RunWrites(state, store, "03");
}
BENCHMARK(BM_IssueWritesPostgresql)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
