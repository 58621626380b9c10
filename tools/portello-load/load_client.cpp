// portello-load: many PMS clients at once against a Portello core. Reports
// requests per second, latency percentiles and the server's peak memory; with
// --baseline or --compare also the bare baseline of an IssueCard (Baseline.h).
//
//   portello-load [--clients N] [--requests M] [--type read|issue|erase]
//                 [--no-store] [--no-log] [--stub-encoder] [--record-store SETTING]
//                 [--baseline | --compare]                     (a server of its own)
//   portello-load [--clients N] [--requests M] [--type ...]
//                 --port PORT [--host HOST] [--server-pid PID]  (a running server)
//
// Without --port the load client starts Portello's core in a child process, in a
// fresh program folder prepared by the installation script, listening on a free
// port (OwnServer.h). --no-store turns UseNativeDoorlockDb and SaveDoorlockRecord
// off (they are on otherwise); --no-log sends the log to /dev/null;
// --record-store writes the RecordStore setting (a PostgreSQL database instead of
// Client.db). Card operations go to the simulated workstation of the device
// folder in effect (VANTREL_DEVICE_DIR), or with --stub-encoder to an in-memory encoder
// (StubEncoder.h) so that the figures leave the simulated encoder's cost out.
//
// Peak memory is the server process's VmHWM (peak resident set) from /proc.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Baseline.h"
#include "OwnServer.h"
#include "PmsClient.h"
#include "cli/command_line.h"

namespace {

namespace fs = std::filesystem;
using namespace portello;
using namespace portello::load;
using Clock = std::chrono::steady_clock;

struct TOptions {
    int clients = 8;
    int requests = 2000;
    std::string type = "read";
    std::string host = "127.0.0.1";
    int port = 0;
    pid_t serverPid = 0;
    TServerSettings server;
    bool baseline = false;  // the baseline alone
    bool compare = false;   // Portello, then the baseline
};

long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// A scratch folder under /tmp, removed with everything in it when the object goes.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& name) {
        std::string pattern = "/tmp/portello-load-" + name + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder in /tmp");
        path_ = pattern;
    }
    ~TScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The fields of the n-th IssueCard request: 400 rooms in turn.
pms::TIssueCardFields IssueFields(int n, const std::string& building) {
    return {"LOAD-" + std::to_string(n), building, "02", std::to_string(100 + n % 400), "测试客人",
            "2026-12-15", "14:00:00", "2026-12-17", "12:00:00", false};
}

std::string RequestOf(const std::string& type, int n, const std::string& building = "01") {
    if (type == "read") return pms::ReadCardRequest();
    if (type == "erase") return pms::EraseCardRequest();
    return pms::IssueCardRequest(IssueFields(n, building));
}

struct TFigures {
    std::vector<double> Latencies;  // ms, sorted
    double Seconds = 0;
    int Answered = 0, Succeeded = 0, Failed = 0;

    double Percentile(double p) const {
        if (Latencies.empty()) return 0.0;
        return Latencies[std::min(Latencies.size() - 1, static_cast<std::size_t>(p * Latencies.size()))];
    }
    double Median() const { return Percentile(0.50); }
};

// What one request does: answers whether it was answered and whether it
// succeeded; throws when the server cannot be reached.
struct TOutcome {
    bool Answered = false, Succeeded = false;
};
using TRequest = std::function<TOutcome(int n)>;

// The clients send the requests numbered 0 to requests - 1, each taking the next
// number, and time each one.
TFigures RunClients(int clients, int requests, const TRequest& request) {
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> next{0}, answered{0}, succeeded{0}, failed{0};
    auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int n = next++; n < requests; n = next++) {
                auto t0 = Clock::now();
                try {
                    TOutcome outcome = request(n);
                    latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (outcome.Answered) ++answered;
                    if (outcome.Succeeded) ++succeeded;
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    for (auto& t : threads) t.join();
    TFigures figures;
    figures.Seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (auto& l : latencies) figures.Latencies.insert(figures.Latencies.end(), l.begin(), l.end());
    std::sort(figures.Latencies.begin(), figures.Latencies.end());
    figures.Answered = answered;
    figures.Succeeded = succeeded;
    figures.Failed = failed;
    return figures;
}

void PrintFigures(const TFigures& f, const char* succeeded) {
    std::printf("  answered %d (%s: %d), no connection %d\n", f.Answered, succeeded, f.Succeeded, f.Failed);
    std::printf("  throughput %.0f requests/s over %.2f s\n", f.Latencies.size() / f.Seconds, f.Seconds);
    std::printf("  latency ms: p50 %.3f  p90 %.3f  p99 %.3f  max %.3f\n", f.Percentile(0.50), f.Percentile(0.90),
                f.Percentile(0.99), f.Latencies.empty() ? 0.0 : f.Latencies.back());
}

std::string StoreName(const TOptions& o) {
    if (!o.server.Store) return "off";
    return o.server.RecordStore.empty() ? "Client.db" : "RecordStore setting";
}

TOutcome SendTo(const std::string& host, int port, const std::string& request) {
    pms::TReply reply = pms::SendRequest(host, port, request);
    return {reply.Answered, reply.Response.find("<ResultCode>200<") != std::string::npos};
}

// Portello: the running server of --port, or one of our own.
TFigures LoadPortello(TOptions& options) {
    std::unique_ptr<TScratchFolder> folder;
    std::unique_ptr<TOwnServer> server;
    if (options.port == 0) {
        folder = std::make_unique<TScratchFolder>("server");
        PrepareProgramFolder(folder->Path(), options.server);
        server = std::make_unique<TOwnServer>(folder->Path(), options.server);
    }
    const int port = server ? server->Port() : options.port;
    const pid_t pid = server ? server->Pid() : options.serverPid;
    TFigures figures = RunClients(options.clients, options.requests, [&](int n) {
        return SendTo(options.host, port, RequestOf(options.type, n));
    });
    long peak = pid ? PeakResidentKiB(pid) : -1;
    if (server)
        std::printf("Portello (own server: store %s, log %s, encoder %s)\n", StoreName(options).c_str(),
                    options.server.Log ? "on" : "off",
                    options.server.StubEncoder ? "in-memory stand-in" : "the device folder's");
    else
        std::printf("Portello at %s:%d\n", options.host.c_str(), port);
    std::printf("  requests %d (%s), clients %d\n", options.requests, options.type.c_str(), options.clients);
    PrintFigures(figures, "result 200");
    if (peak >= 0) std::printf("  server peak resident memory %.1f MiB\n", peak / 1024.0);
    return figures;
}

// The bare baseline (Baseline.h), on a store of the same kind in a folder of its own.
TFigures LoadBaseline(const TOptions& options) {
    TScratchFolder folder("baseline");
    PrepareProgramFolder(folder.Path(), options.server);
    TBaselineStore store(folder.Path(), options.server.RecordStore, options.server.Log);
    TEchoServer echo;
    // Rooms of another building than Portello's, so that on a shared database
    // both runs start from the same rooms.
    TFigures figures = RunClients(options.clients, options.requests, [&](int n) {
        pms::TIssueCardFields fields = IssueFields(n, "02");
        pms::TReply reply = pms::SendRequest("127.0.0.1", echo.Port(), pms::IssueCardRequest(fields));
        bool written = reply.Answered &&
                       store.IssueWrites(fields.BuildingCode + fields.FloorCode + fields.RoomNo, fields.RegisterId,
                                         fields.GuestName);
        return TOutcome{reply.Answered, written};
    });
    std::printf("baseline (one TCP round trip to an echo server + the store writes of an issue + one log line: "
                "store %s, log %s)\n",
                options.server.RecordStore.empty() ? "Client.db" : "RecordStore setting",
                options.server.Log ? "on" : "off");
    std::printf("  requests %d (issue), clients %d\n", options.requests, options.clients);
    PrintFigures(figures, "stored");
    return figures;
}

int Load(TOptions& options) {
    ::setenv("VANTREL_BACKEND", "simulated", 1);  // a server of its own runs on the simulated workstation
    bool complete = true;
    auto judge = [&](const TFigures& f, bool allSucceed) {
        complete = complete && f.Failed == 0 && (!allSucceed || f.Succeeded == options.requests);
    };
    if (options.baseline) {
        judge(LoadBaseline(options), true);
        return complete ? 0 : 1;
    }
    TFigures portello = LoadPortello(options);
    judge(portello, options.compare);
    if (options.compare) {
        TFigures baseline = LoadBaseline(options);
        judge(baseline, true);
        std::printf("median ms: Portello %.3f, baseline %.3f; ratio %.2f\n", portello.Median(), baseline.Median(),
                    baseline.Median() > 0 ? portello.Median() / baseline.Median() : 0.0);
        std::printf("requests/s: Portello %.0f, baseline %.0f\n", portello.Latencies.size() / portello.Seconds,
                    baseline.Latencies.size() / baseline.Seconds);
    }
    return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    auto app = vt::cli::MakeApp(
        "portello-load",
        "Many PMS clients at once against a Portello core: requests per second, latency\n"
        "percentiles and the server's peak memory. Without --port it runs a server of\n"
        "its own (Portello's core without the window) in a fresh program folder.\n"
        "--compare measures, in the same run, that server and the bare baseline of an\n"
        "IssueCard: one TCP round trip to an echo server, the same store writes made\n"
        "directly through the store class, one log line.");
    app->add_option("--clients", options.clients, "clients sending at once (default 8)")->check(vt::cli::AtLeast(1));
    app->add_option("--requests", options.requests, "requests in all (default 2000)")->check(vt::cli::AtLeast(1));
    auto* type = app->add_option("--type", options.type, "the request (default read; issue with --baseline, --compare)")
                     ->check(CLI::IsMember({"read", "issue", "erase"}));
    auto* port = app->add_option("--port", options.port, "load the server running on this port")->check(vt::cli::TcpPort());
    app->add_option("--host", options.host, "its address (default 127.0.0.1)")->needs(port);
    app->add_option("--server-pid", options.serverPid, "its process, for the peak memory")
        ->needs(port)
        ->check(vt::cli::AtLeast(1));
    app->add_flag("--no-store", [&](std::int64_t) { options.server.Store = false; },
                  "the server of its own keeps no records (UseNativeDoorlockDb and SaveDoorlockRecord off)")
        ->excludes(port);
    app->add_flag("--no-log", [&](std::int64_t) { options.server.Log = false; },
                  "the server of its own (and the baseline) log to /dev/null")
        ->excludes(port);
    app->add_flag("--stub-encoder", options.server.StubEncoder,
                  "a measurement aid: the server of its own answers the encoder calls from an in-memory\n"
                  "stand-in (it lays out, protects, verifies and decodes the card record as the library\n"
                  "does, without any card I/O) instead of the simulated workstation")
        ->excludes(port);
    app->add_option("--record-store", options.server.RecordStore,
                    "the RecordStore setting of the server of its own and of the baseline: empty for\n"
                    "Client.db, or 'postgresql: <libpq keywords>' (a database holding\n"
                    "schema-postgresql.sql)")
        ->excludes(port);
    auto* baseline = app->add_flag("--baseline", options.baseline,
                                   "measure the bare baseline of IssueCard alone (no Portello)")
                         ->excludes(port);
    app->add_flag("--compare", options.compare,
                  "measure Portello's IssueCard, then the bare baseline; print both medians and their ratio")
        ->excludes(port)
        ->excludes(baseline);
    vt::cli::SetAction(app.get(), [&] {
        if (options.baseline || options.compare) {
            if (type->count() > 0 && options.type != "issue") {
                std::cerr << "portello-load: --type: --baseline and --compare measure IssueCard (--type issue)\n";
                return vt::cli::kUsageStatus;
            }
            if (!options.server.Store) {
                std::cerr << "portello-load: --no-store: the baseline is made of store writes\n";
                return vt::cli::kUsageStatus;
            }
            options.type = "issue";
        }
        return Load(options);
    });
    return vt::cli::Run(*app, argc, argv);
}
