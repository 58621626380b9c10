// portello-load: many PMS clients at once against a Portello core. Reports
// requests per second, latency percentiles and the server's peak memory; with
// --baseline or --compare also the bare baseline of an IssueCard (Baseline.h);
// with --api an IssueCard over the XML port against one over the JSON API.
//
//   portello-load [--clients N] [--requests M] [--type read|issue|erase]
//                 [--no-store] [--no-log] [--stub-encoder] [--record-store SETTING]
//                 [--baseline | --compare | --api] [--rounds R]   (a server of its own)
//   portello-load [--clients N] [--requests M] [--type ...]
//                 --port PORT [--host HOST] [--server-pid PID]  (a running server)
//   portello-load --idle N [--idle-after S] [--idle-hold S] [--idle-settle S]
//                 [--idle-half-request] [--clients N] [--type ...] [--set KEY=VALUE ...]
//                 [--port PORT ...]                             (a crowd of idle peers)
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
//
// With --idle the clients send requests for a while, then a crowd of N idle peers
// arrives (IdleCrowd.h: connections that send nothing, or half a request), stays,
// and leaves at once, and the requests go on for a while after: the latency is
// shown for each of these phases, and the server's memory, threads and sockets
// over time, with how long its memory took to come back near its figure before
// the crowd. --set writes [SysOption] keys of the server of its own (the
// listener's limits, say).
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
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ApiClient.h"
#include "Baseline.h"
#include "IdleCrowd.h"
#include "OwnServer.h"
#include "PmsClient.h"
#include "ServerSampler.h"
#include "cli/command_line.h"
#include "net/TCPServerUnit.h"

#include <nlohmann/json.hpp>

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
    bool compare = false;   // Portello and the baseline, in turns
    int rounds = 10;        // the turns of --compare and --api
    // The crowd of --idle: its size and the seconds of its phases.
    long idle = 0;
    double idleAfter = 5, idleHold = 8, idleSettle = 60;
    bool idleHalfRequest = false;
};

long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// The processor time the process has used so far, user and system, in seconds;
// negative when it cannot be read.
double ProcessorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name (which may hold blanks) in parentheses:
    // state is the 3rd field, utime and stime the 14th and 15th.
    std::size_t end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 1));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) user = std::stoull(field);
        if (n == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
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

    // The figures of two runs taken as one.
    void Add(const TFigures& other) {
        Latencies.insert(Latencies.end(), other.Latencies.begin(), other.Latencies.end());
        std::sort(Latencies.begin(), Latencies.end());
        Seconds += other.Seconds;
        Answered += other.Answered;
        Succeeded += other.Succeeded;
        Failed += other.Failed;
    }
};

// What one request does: answers whether it was answered and whether it
// succeeded; throws when the server cannot be reached.
struct TOutcome {
    bool Answered = false, Succeeded = false;
};
using TRequest = std::function<TOutcome(int n, int client)>;  // client: 0 .. clients - 1

// The clients send the requests numbered from to to - 1, each taking the next
// number, and time each one.
TFigures RunClients(int clients, int from, int to, const TRequest& request) {
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> next{from}, answered{0}, succeeded{0}, failed{0};
    auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int n = next++; n < to; n = next++) {
                auto t0 = Clock::now();
                try {
                    TOutcome outcome = request(n, c);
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
class TPortelloTarget {
public:
    explicit TPortelloTarget(const TOptions& options) : options_(options) {
        if (options.port == 0) {
            folder_ = std::make_unique<TScratchFolder>("server");
            PrepareProgramFolder(folder_->Path(), options.server);
            if (options.server.Api) apiToken_ = PrepareApi(folder_->Path());
            server_ = std::make_unique<TOwnServer>(folder_->Path(), options.server);
        }
    }

    TFigures Run(int from, int to) {
        const int port = server_ ? server_->Port() : options_.port;
        const pid_t pid = Pid();
        const double before = pid ? ProcessorSeconds(pid) : -1;
        TFigures figures = RunClients(options_.clients, from, to, [&](int n, int) {
            return SendTo(options_.host, port, RequestOf(options_.type, n));
        });
        const double after = pid ? ProcessorSeconds(pid) : -1;
        if (before < 0 || after < 0) processorSeconds_ = -1;
        if (processorSeconds_ >= 0) processorSeconds_ += after - before;
        return figures;
    }

    void Print(const TFigures& figures) const {
        const pid_t pid = Pid();
        long peak = pid ? PeakResidentKiB(pid) : -1;
        if (server_)
            std::printf("Portello (own server: store %s, log %s, encoder %s)\n", StoreName(options_).c_str(),
                        options_.server.Log ? "on" : "off",
                        options_.server.StubEncoder ? "in-memory stand-in" : "the device folder's");
        else
            std::printf("Portello at %s:%d\n", options_.host.c_str(), options_.port);
        std::printf("  requests %zu (%s), clients %d\n", figures.Latencies.size() + figures.Failed,
                    options_.type.c_str(), options_.clients);
        PrintFigures(figures, "result 200");
        if (peak >= 0) std::printf("  server peak resident memory %.1f MiB\n", peak / 1024.0);
        if (pid && processorSeconds_ >= 0 && !figures.Latencies.empty())
            std::printf("  server processor time %.0f µs per request (user and system)\n",
                        processorSeconds_ * 1e6 / static_cast<double>(figures.Latencies.size()));
    }

    // The JSON API of the server of its own (--api): its port, certificate and token.
    int ApiPort() const { return server_->ApiPort(); }
    fs::path ApiCertificate() const { return folder_->Path() / "api.crt"; }
    const std::string& ApiToken() const { return apiToken_; }

    int Port() const { return server_ ? server_->Port() : options_.port; }
    // The server's process, when known (0 otherwise).
    pid_t Pid() const { return server_ ? server_->Pid() : options_.serverPid; }

    // The listener's lines in the log of the server of its own so far.
    std::vector<std::string> ListenerLines() const {
        std::vector<std::string> lines;
        if (!folder_) return lines;
        for (const auto& entry : fs::directory_iterator(folder_->Path())) {
            if (entry.path().extension() != ".LOG") continue;
            std::ifstream log(entry.path());
            std::string line;
            while (std::getline(log, line))
                if (line.find("Listener:") != std::string::npos) lines.push_back(line.substr(0, line.find('\r')));
        }
        return lines;
    }

private:
    const TOptions& options_;
    std::string apiToken_;
    double processorSeconds_ = 0;  // the server's, over the runs so far
    std::unique_ptr<TScratchFolder> folder_;
    std::unique_ptr<TOwnServer> server_;
};

// The bare baseline (Baseline.h), on a store of the same kind in a folder of its own.
class TBaselineTarget {
public:
    explicit TBaselineTarget(const TOptions& options)
        : options_(options), folder_("baseline"), store_(Prepared(folder_.Path(), options), options.server.RecordStore,
                                                          options.server.Log) {}

    TFigures Run(int from, int to) {
        // Rooms of another building than Portello's, so that on a shared database
        // both runs start from the same rooms.
        return RunClients(options_.clients, from, to, [&](int n, int) {
            const std::string request = pms::IssueCardRequest(IssueFields(n, "02"));
            pms::TReply reply = pms::SendRequest("127.0.0.1", echo_.Port(), request);
            return TOutcome{reply.Answered, reply.Answered && reply.Response == request};
        });
    }

    void Print(const TFigures& figures) const {
        std::printf("baseline (one TCP round trip to a server of the tool that makes the store writes of an issue "
                    "and one log line before it answers: store %s, log %s)\n",
                    options_.server.RecordStore.empty() ? "Client.db" : "RecordStore setting",
                    options_.server.Log ? "on" : "off");
        std::printf("  requests %zu (issue), clients %d\n", figures.Latencies.size() + figures.Failed,
                    options_.clients);
        PrintFigures(figures, "stored");
    }

private:
    static const fs::path& Prepared(const fs::path& folder, const TOptions& options) {
        PrepareProgramFolder(folder, options.server);
        return folder;
    }
    const TOptions& options_;
    TScratchFolder folder_;
    TBaselineStore store_;
    TEchoServer echo_{[this](const std::string& request) { return store_.IssueWritesFor(request); }};
};

// The JSON API of the same server: POST /v1/keys with the n-th stay, each client
// on its own connection kept alive (opened and its TLS handshake made before the
// measurement), with or without an Idempotency-Key.
class TApiTarget {
public:
    TApiTarget(const TOptions& options, const TPortelloTarget& server, bool keys, std::string building)
        : options_(options), keys_(keys), building_(std::move(building)) {
        const std::string base = "https://127.0.0.1:" + std::to_string(server.ApiPort());
        for (int c = 0; c < options.clients; ++c) {
            clients_.push_back(std::make_unique<TApiClient>(base, server.ApiCertificate(), server.ApiToken()));
            if (clients_.back()->Send("GET", "/v1/health", "") != 200)
                throw std::runtime_error("the JSON API does not answer " + base);
        }
        tag_ = std::to_string(::getpid()) + "-" + building_ + "-";
    }

    TFigures Run(int from, int to) {
        return RunClients(options_.clients, from, to, [&](int n, int c) {
            const pms::TIssueCardFields f = IssueFields(n, building_);
            const nlohmann::json body = {{"RegisterId", f.RegisterId}, {"BuildingCode", f.BuildingCode},
                                         {"FloorCode", f.FloorCode}, {"RoomNo", f.RoomNo},
                                         {"GuestName", f.GuestName},
                                         {"CheckInTime", f.CheckInDate + "T" + f.CheckInTime},
                                         {"CheckOutTime", f.CheckOutDate + "T" + f.CheckOutTime}};
            long status = clients_[static_cast<std::size_t>(c)]->Send("POST", "/v1/keys", body.dump(),
                                                                      keys_ ? tag_ + std::to_string(n) : "");
            if (status == 0) throw std::runtime_error("no answer");
            return TOutcome{true, status == 201};
        });
    }

    void Print(const TFigures& figures) const {
        long connections = 0;
        for (const auto& client : clients_) connections += client->ConnectionsOpened();
        std::printf("JSON API over HTTPS, POST /v1/keys %s an Idempotency-Key (connections kept alive: %ld for %d "
                    "clients, the TLS handshake before the measurement)\n",
                    keys_ ? "with" : "without", connections, options_.clients);
        std::printf("  requests %zu (issue), clients %d\n", figures.Latencies.size() + figures.Failed,
                    options_.clients);
        PrintFigures(figures, "201 Created");
    }

private:
    const TOptions& options_;
    bool keys_;
    std::string building_, tag_;
    std::vector<std::unique_ptr<TApiClient>> clients_;
};

// --api: the XML IssueCard and the JSON one, against one server of its own (the
// same encoder and store), in turns.
int CompareApi(TOptions& options) {
    TPortelloTarget portello(options);
    TApiTarget keyed(options, portello, true, "03"), plain(options, portello, false, "04");
    TFigures xml, withKeys, withoutKeys;
    const int rounds = std::min(options.rounds, options.requests);
    for (int r = 0; r < rounds; ++r) {
        const int from = static_cast<int>(static_cast<long long>(options.requests) * r / rounds);
        const int to = static_cast<int>(static_cast<long long>(options.requests) * (r + 1) / rounds);
        xml.Add(portello.Run(from, to));
        withKeys.Add(keyed.Run(from, to));
        withoutKeys.Add(plain.Run(from, to));
    }
    portello.Print(xml);
    keyed.Print(withKeys);
    plain.Print(withoutKeys);
    std::printf("in %d rounds, each the XML share, then the JSON shares\n", rounds);
    auto ratio = [&](const TFigures& f) { return xml.Median() > 0 ? f.Median() / xml.Median() : 0.0; };
    std::printf("median ms: XML %.3f, JSON with Idempotency-Key %.3f, JSON without %.3f\n", xml.Median(),
                withKeys.Median(), withoutKeys.Median());
    std::printf("ratio JSON/XML: with Idempotency-Key %.2f, without %.2f\n", ratio(withKeys), ratio(withoutKeys));
    const bool complete = xml.Failed + withKeys.Failed + withoutKeys.Failed == 0 &&
                          xml.Succeeded == options.requests && withKeys.Succeeded == options.requests &&
                          withoutKeys.Succeeded == options.requests;
    return complete ? 0 : 1;
}

// One request of the crowd's run: when it was sent (seconds since the start),
// how long it took and how it ended.
struct TTimedRequest {
    double At = 0, Ms = 0;
    bool Answered = false, Succeeded = false, Failed = false;
    std::string Problem;  // why it was not answered
};

// The latency of the requests sent within [from, to), one line.
void PrintPhase(const char* name, const std::vector<TTimedRequest>& requests, double from, double to) {
    std::vector<double> ms;
    long unanswered = 0, notOk = 0;
    for (const auto& r : requests) {
        if (r.At < from || r.At >= to) continue;
        ms.push_back(r.Ms);
        if (r.Failed || !r.Answered) ++unanswered;
        else if (!r.Succeeded) ++notOk;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
    std::printf("  %-30s %8zu %9.1f %9.1f %9.1f %8ld %8ld\n", name, ms.size(), at(0.5), at(0.99),
                ms.empty() ? 0.0 : ms.back(), unanswered, notOk);
}

int CrowdLoad(TOptions& options) {
    ::setenv("VANTREL_BACKEND", "simulated", 1);
    TPortelloTarget portello(options);
    const int port = portello.Port();
    const pid_t pid = portello.Pid();
    // Its processes are made before any thread of this one.
    TIdleCrowd crowd(options.host, port, options.idle, options.idleHalfRequest);
    const auto origin = Clock::now();
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - origin).count(); };
    auto sleepUntil = [&](double second) {
        std::this_thread::sleep_until(origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(second)));
    };
    std::unique_ptr<TServerSampler> sampler;
    if (pid) sampler = std::make_unique<TServerSampler>(pid, origin, std::chrono::milliseconds(250));

    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    std::vector<std::vector<TTimedRequest>> sent(options.clients);
    std::vector<std::thread> clients;
    struct TJoin {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~TJoin() {
            stop = true;
            for (auto& t : threads) t.join();
        }
    } join{stop, clients};
    for (int c = 0; c < options.clients; ++c)
        clients.emplace_back([&, c] {
            while (!stop) {
                const int n = next++;
                const auto t0 = Clock::now();
                TTimedRequest r;
                r.At = std::chrono::duration<double>(t0 - origin).count();
                try {
                    TOutcome outcome = SendTo(options.host, port, RequestOf(options.type, n));
                    r.Answered = outcome.Answered;
                    r.Succeeded = outcome.Succeeded;
                    if (!r.Answered) r.Problem = "closed or reset without a response";
                } catch (const std::exception& error) {
                    r.Failed = true;
                    r.Problem = error.what();
                }
                r.Ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                sent[c].push_back(r);
            }
        });

    sleepUntil(options.idleAfter);
    const double arriving = since();
    const TIdleCrowd::TCount arrived = crowd.Arrive();
    const double arrivedAt = since();
    sleepUntil(arrivedAt + options.idleHold);
    const double leaving = since();
    const TIdleCrowd::TCount left = crowd.Leave();
    const double leftAt = since();
    sleepUntil(leaving + options.idleSettle);
    const double end = since();
    stop = true;
    for (auto& t : clients) t.join();
    clients.clear();
    std::vector<TServerSampler::TSample> samples;
    if (sampler) samples = sampler->Samples();
    sampler.reset();

    std::vector<TTimedRequest> requests;
    for (auto& c : sent) requests.insert(requests.end(), c.begin(), c.end());
    std::printf("crowd of %ld idle peers (%s, %zu processes): arrived in %.2f s from %.1f s on, %ld connected, "
                "%ld could not connect; %ld still open when they left at %.1f s (in %.2f s)\n",
                options.idle, options.idleHalfRequest ? "half a request each" : "nothing sent", crowd.Processes(),
                arrivedAt - arriving, arriving, arrived.Connected, arrived.Failed, left.Open, leaving, leftAt - leaving);
    std::printf("%s requests from %d clients, latency ms\n", options.type.c_str(), options.clients);
    std::printf("  %-30s %8s %9s %9s %9s %8s %8s\n", "phase", "requests", "p50", "p99", "max", "no answer", "not 200");
    PrintPhase("before the crowd", requests, 0, arriving);
    PrintPhase("crowd arriving and staying", requests, arriving, leaving);
    PrintPhase("crowd leaving (first 10 s)", requests, leaving, leaving + 10);
    PrintPhase("after", requests, leaving + 10, end);
    PrintPhase("throughout", requests, 0, end);
    std::map<std::string, long> problems;
    for (const auto& r : requests)
        if (!r.Problem.empty()) ++problems[r.Problem];
    for (const auto& [problem, count] : problems) std::printf("  no answer: %s (%ld)\n", problem.c_str(), count);
    const bool complete = problems.empty();

    if (!samples.empty()) {
        auto mib = [](long kib) { return kib / 1024.0; };
        TServerSampler::TSample idle = samples.front(), peak = samples.front(), atLeave{}, last = samples.back();
        for (const auto& s : samples) {
            if (s.At < arriving) idle = s;
            if (s.At >= arriving) {
                peak.ResidentKiB = std::max(peak.ResidentKiB, s.ResidentKiB);
                peak.Threads = std::max(peak.Threads, s.Threads);
                peak.Sockets = std::max(peak.Sockets, s.Sockets);
            }
            if (s.At < leaving) atLeave = s;
        }
        // Near idle: within a tenth of the figure before the crowd, or 4 MiB.
        const long near = idle.ResidentKiB + std::max(4096L, idle.ResidentKiB / 10);
        double backAfter = -1;
        for (const auto& s : samples)
            if (s.At >= leaving && s.ResidentKiB >= 0 && s.ResidentKiB <= near) {
                backAfter = s.At - leaving;
                break;
            }
        std::printf("server: resident memory MiB, threads, sockets\n");
        std::printf("  before the crowd      %7.1f %8ld %8ld\n", mib(idle.ResidentKiB), idle.Threads, idle.Sockets);
        std::printf("  peak with the crowd   %7.1f %8ld %8ld\n", mib(peak.ResidentKiB), peak.Threads, peak.Sockets);
        std::printf("  as it left            %7.1f %8ld %8ld\n", mib(atLeave.ResidentKiB), atLeave.Threads,
                    atLeave.Sockets);
        std::printf("  %3.0f s after it left   %7.1f %8ld %8ld\n", last.At - leaving, mib(last.ResidentKiB),
                    last.Threads, last.Sockets);
        if (backAfter >= 0)
            std::printf("  memory back within %.1f MiB of its figure before the crowd %.1f s after the crowd left\n",
                        mib(near - idle.ResidentKiB), backAfter);
        else
            std::printf("  memory not back within %.1f MiB of its figure before the crowd %.0f s after the crowd left\n",
                        mib(near - idle.ResidentKiB), last.At - leaving);
        std::printf("  over time (s: MiB threads sockets):");
        double shown = -1e9;
        for (const auto& s : samples)
            if (s.At - shown >= 5) {
                std::printf("%s%.0f: %.0f %ld %ld", shown < 0 ? " " : ", ", s.At, mib(s.ResidentKiB), s.Threads,
                            s.Sockets);
                shown = s.At;
            }
        std::printf("\n");
    }
    for (const std::string& line : portello.ListenerLines()) std::printf("  log: %s\n", line.c_str());
    return complete ? 0 : 1;
}

int Load(TOptions& options) {
    ::setenv("VANTREL_BACKEND", "simulated", 1);  // a server of its own runs on the simulated workstation
    bool complete = true;
    auto judge = [&](const TFigures& f, bool allSucceed) {
        complete = complete && f.Failed == 0 && (!allSucceed || f.Succeeded == options.requests);
    };
    if (options.server.Api) return CompareApi(options);
    if (options.baseline) {
        TBaselineTarget baseline(options);
        TFigures figures = baseline.Run(0, options.requests);
        baseline.Print(figures);
        judge(figures, true);
        return complete ? 0 : 1;
    }
    TPortelloTarget portello(options);
    if (!options.compare) {
        TFigures figures = portello.Run(0, options.requests);
        portello.Print(figures);
        judge(figures, false);
        return complete ? 0 : 1;
    }
    // Both are measured in turns, a share of the requests each, so that a change
    // in the machine's load or the disk's speed during the run meets both alike.
    TBaselineTarget baseline(options);
    TFigures portelloFigures, baselineFigures;
    const int rounds = std::min(options.rounds, options.requests);
    for (int r = 0; r < rounds; ++r) {
        const int from = static_cast<int>(static_cast<long long>(options.requests) * r / rounds);
        const int to = static_cast<int>(static_cast<long long>(options.requests) * (r + 1) / rounds);
        portelloFigures.Add(portello.Run(from, to));
        baselineFigures.Add(baseline.Run(from, to));
    }
    portello.Print(portelloFigures);
    judge(portelloFigures, true);
    baseline.Print(baselineFigures);
    judge(baselineFigures, true);
    std::printf("in %d rounds, each Portello's share then the baseline's\n", rounds);
    std::printf("median ms: Portello %.3f, baseline %.3f; ratio %.2f\n", portelloFigures.Median(),
                baselineFigures.Median(),
                baselineFigures.Median() > 0 ? portelloFigures.Median() / baselineFigures.Median() : 0.0);
    std::printf("requests/s: Portello %.0f, baseline %.0f\n", portelloFigures.Latencies.size() / portelloFigures.Seconds,
                baselineFigures.Latencies.size() / baselineFigures.Seconds);
    return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // One descriptor for each connection, here and in the server of its own.
    RaiseOpenFileLimit();
    TOptions options;
    auto app = vt::cli::MakeApp(
        "portello-load",
        "Many PMS clients at once against a Portello core: requests per second, latency\n"
        "percentiles and the server's peak memory. Without --port it runs a server of\n"
        "its own (Portello's core without the window) in a fresh program folder.\n"
        "--compare measures, in the same run, that server and the bare baseline of an\n"
        "IssueCard: one TCP round trip to a trivial server of the tool that, before it\n"
        "answers, makes the same store writes directly through the store class and\n"
        "one log line.");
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
    auto* compare = app->add_flag("--compare", options.compare,
                  "measure Portello's IssueCard and the bare baseline in turns; print both medians and\n"
                  "their ratio")
        ->excludes(port)
        ->excludes(baseline);
    app->add_flag("--api", options.server.Api,
                  "measure an IssueCard over the XML port and over the JSON API (HTTPS, kept-alive\n"
                  "connections, with and without an Idempotency-Key) against one server of its own, in\n"
                  "turns; print the medians and the JSON/XML ratios")
        ->excludes(port)
        ->excludes(baseline)
        ->excludes(compare);
    auto* rounds = app->add_option("--rounds", options.rounds,
                    "--compare and --api take turns: this many rounds (default 10), each a share of the\n"
                    "requests to each side")
        ->check(vt::cli::AtLeast(1));
    auto* idle = app->add_option("--idle", options.idle,
                                 "a crowd of this many idle peers arrives while the clients send requests,\n"
                                 "stays, and leaves at once; the requests go on for a while after")
                     ->check(vt::cli::AtLeast(1))
                     ->excludes(baseline)
                     ->excludes(compare);
    app->add_option("--idle-after", options.idleAfter, "seconds of requests before the crowd arrives (default 5)")
        ->check(CLI::Range(0.0, 3600.0))
        ->needs(idle);
    app->add_option("--idle-hold", options.idleHold,
                    "seconds the crowd stays (default 8: less than the default request deadline, so that\n"
                    "the peers the server holds are still held when they leave)")
        ->check(CLI::Range(0.0, 3600.0))
        ->needs(idle);
    app->add_option("--idle-settle", options.idleSettle,
                    "seconds of requests after the crowd left (default 60)")
        ->check(CLI::Range(0.0, 3600.0))
        ->needs(idle);
    app->add_flag("--idle-half-request", options.idleHalfRequest,
                  "each peer of the crowd sends half a request (else nothing)")
        ->needs(idle);
    app->add_option_function<std::vector<std::string>>(
           "--set",
           [&](const std::vector<std::string>& settings) {
               for (const std::string& setting : settings) {
                   const std::size_t equals = setting.find('=');
                   if (equals == std::string::npos || equals == 0)
                       throw CLI::ValidationError("--set", "KEY=VALUE expected, not '" + setting + "'");
                   options.server.SysOptions.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
               }
           },
           "a [SysOption] key of the server of its own, as KEY=VALUE (the listener's limits:\n"
           "RequestTimeoutSeconds, KeepAliveIdleSeconds, KeepAliveIntervalSeconds, KeepAliveCount,\n"
           "MaxConnections); may be given more than once")
        ->excludes(port);
    vt::cli::SetAction(app.get(), [&] {
        if (options.idle > 0) return CrowdLoad(options);
        if (rounds->count() > 0 && !options.compare && !options.server.Api) {
            std::cerr << "portello-load: --rounds requires --compare or --api\n";
            return vt::cli::kUsageStatus;
        }
        if (options.baseline || options.compare || options.server.Api) {
            if (type->count() > 0 && options.type != "issue") {
                std::cerr << "portello-load: --type: --baseline and --compare measure IssueCard (--type issue), "
                             "as does --api\n";
                return vt::cli::kUsageStatus;
            }
            if (!options.server.Store && !options.server.Api) {
                std::cerr << "portello-load: --no-store: the baseline is made of store writes\n";
                return vt::cli::kUsageStatus;
            }
            options.type = "issue";
        }
        return Load(options);
    });
    return vt::cli::Run(*app, argc, argv);
}
