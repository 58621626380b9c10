// portello-soak: a soak and load test of the real portello program.
//
//   portello-soak [--seconds S] [--clients N] [--rooms R] [--kills K] [--idle I]
//                 [--seed X] [--memory-tolerance-kib T] [--keep]
//                 [--portello PATH] [--vtsim PATH] [--prepare PATH]
//
// Starts portello offscreen in a fresh program folder on a private simulated
// workstation (the Mifare encoder on COM1 with a prepared card), and for S seconds
// lets N PMS clients at once issue new and copy cards, read and erase them for R
// rooms. With --kills K the server is killed (SIGKILL) K times at random moments
// during the load, its database checked with SQLite's integrity check, a fresh card
// laid on the encoder, and the server started again on the same folder. Then I
// idle connections are opened and held (half of them with half a request sent)
// while new requests must still be served.
//
// Afterwards it checks that every request got exactly one well-formed response
// (or, cut by a kill, a closed connection), that every issue has exactly one issue
// record with the card number answered and T_Room the right start time per room,
// that the day's log holds every line whole and each request's lines together and
// in order, and that the server's memory stayed flat; it prints the figures and
// ends with 0 when nothing was found wrong. SIGINT or SIGTERM stops its Portello
// and removes its folders (unless --keep) before it ends.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "posix/file_descriptor.h"
#include "PmsClient.h"
#include "SoakChecks.h"
#include "SoakInterruption.h"
#include "SoakRequests.h"
#include "SharedStoreSoak.h"
#include "SoakServer.h"
#include "net/TCPServerUnit.h"
#include "cli/command_line.h"
#include "install/installed_data.h"

namespace {

using namespace portello;
using namespace portello::soak;
using namespace std::chrono_literals;

struct TOptions {
    int Seconds = 30;
    int Clients = 8;
    int Rooms = 40;
    int Kills = 0;
    int Idle = 1000;
    unsigned Seed = std::random_device{}();
    long MemoryToleranceKiB = 4096;
    bool Keep = false;
    // The build tree's programs and script when this is the build tree's
    // portello-soak; installed, the programs beside it and the script in
    // <prefix>/libexec/portello.
    fs::path Portello = vt::SiblingProgram(PORTELLO_SOAK_BUILD_DIR, PORTELLO_PROGRAM, "portello");
    fs::path Vtsim = vt::SiblingProgram(PORTELLO_SOAK_BUILD_DIR, VTSIM_PROGRAM, "vtsim");
    fs::path Prepare = vt::HelperProgram(PORTELLO_SOAK_BUILD_DIR,
                                         fs::path(PORTELLO_INSTALL_DIR) / "prepare-program-folder.sh", "portello",
                                         "prepare-program-folder");
    // --shared-store: desks on one PostgreSQL database (SharedStoreSoak.h).
    bool SharedStore = false;
    long Issues = 2000;
    int Desks = 2;
    double FaultEvery = 15;
    fs::path PgTestServer = PORTELLO_PG_TEST_SERVER;
};

constexpr auto RequestTimeout = 60s;

// AddressSanitizer keeps freed memory in quarantine on purpose: resident memory
// then grows without a leak, and the memory verdict means nothing.
constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The requests sent so far, from every client.
class TLedger {
public:
    int NextId() { return ++lastId_; }
    void Add(TRecord record) {
        std::lock_guard guard(lock_);
        records_.push_back(std::move(record));
    }
    std::vector<TRecord> Records() {
        std::lock_guard guard(lock_);
        return records_;
    }

private:
    std::atomic<int> lastId_{0};
    std::mutex lock_;
    std::vector<TRecord> records_;
};

// Ends the client threads on every path out of the load.
struct TJoinAll {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    void Now() {
        stop = true;
        for (auto& thread : threads)
            if (thread.joinable()) thread.join();
    }
    ~TJoinAll() { Now(); }
};

// Sends one request; a server that is down (killed, not yet started again) is
// waited for. Answers the record.
TRecord Send(TLedger& ledger, int port, TKind kind, const TRoom& room, const std::atomic<bool>* stop) {
    TRecord record;
    record.Id = ledger.NextId();
    record.Kind = kind;
    record.Room = room;
    std::string bytes = RequestText(record.Id, kind, room);
    bytes.push_back('\0');
    while (true) {
        record.Sent = Clock::now();
        try {
            pms::TWholeReply reply = pms::ExchangeWhole("127.0.0.1", port, bytes, RequestTimeout);
            record.Done = Clock::now();
            if (reply.Bytes.empty()) {
                record.Closed = true;
            } else {
                record.Response = ParseResponse(kind, reply.Bytes, record.Problem);
            }
            break;
        } catch (const pms::TConnectError&) {
            if (stop && *stop) {
                record.Done = Clock::now();
                record.Problem = "the server could not be reached";
                break;
            }
            std::this_thread::sleep_for(10ms);
        } catch (const std::exception& error) {
            record.Done = Clock::now();
            record.Problem = error.what();
            break;
        }
    }
    ledger.Add(record);
    return record;
}

TKind RandomKind(std::mt19937& random) {
    // Mostly issues, as at a front desk; reads and erases between them.
    static std::discrete_distribution<int> weights({35, 20, 30, 15});
    return static_cast<TKind>(weights(random));
}

// A connection that is opened and then left alone: nothing sent, or half a request.
vt::FileDescriptor IdleConnection(int port, bool halfRequest) {
    vt::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!socket.IsOpen() || ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("cannot open idle connection: ") + std::strerror(errno));
    if (halfRequest) {
        static const std::string half = "<DoorRequest type=\"ReadCard\"><RequestID>";
        (void)!::send(socket.Get(), half.data(), half.size(), MSG_NOSIGNAL);
    }
    return socket;
}

// A count of the server's (threads or sockets) read every 50 ms.
using TCounter = long (*)(pid_t);
long ThreadCount(pid_t pid) { return ReadProcessStatus(pid).Threads; }
long SocketCount(pid_t pid) { return ReadProcessStatus(pid).Sockets; }

// Waits until the count satisfies the condition; answers the last count.
template <class Condition>
long WaitForCount(pid_t pid, TCounter count, Condition condition, std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    long value = count(pid);
    while (!condition(value) && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        value = count(pid);
    }
    return value;
}

// The count once the connections just served have ended: unchanged for half a
// second (their threads end a moment after their peers see the close, later still
// on a busy machine).
long SettledCount(pid_t pid, TCounter count) {
    long value = count(pid);
    auto steadySince = Clock::now(), deadline = Clock::now() + 20s;
    while (Clock::now() - steadySince < 500ms && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        long now = count(pid);
        if (now != value) steadySince = Clock::now();
        value = now;
    }
    return value;
}

double Milliseconds(const TRecord& record) {
    return std::chrono::duration<double, std::milli>(record.Done - record.Sent).count();
}

// The soak itself; answers the exit status.
int Soak(const TOptions& options) {
    long limit = RaiseOpenFileLimit();
    if (limit >= 0 && limit < options.Idle + 256) {
        std::cerr << "portello-soak: the open-file limit (" << limit << ") is too low for " << options.Idle
                  << " idle connections\n";
        return 1;
    }

    char scratch[] = "/tmp/portello-soak-XXXXXX";
    if (!::mkdtemp(scratch)) {
        std::cerr << "portello-soak: cannot make a scratch folder in /tmp\n";
        return 1;
    }
    const fs::path root = scratch;
    RemoveOnInterruption(options.Keep ? fs::path() : root);
    TFindings findings;
    std::vector<TRecord> records;
    std::vector<TKill> kills;
    std::vector<TMemorySample> memory;  // of the server process that ran last during the load
    TMemoryVerdict verdict;
    long idleHeld = 0, idleThreadsHeld = -1, idleThreadsAfter = -1, idleBaseThreads = 0, idlePeakKiB = 0;
    double idleLatencyMs = -1;
    std::string ending;
    std::printf("portello-soak: %d s, %d clients, %d rooms, %d kills, %d idle connections, seed %u\n",
                options.Seconds, options.Clients, options.Rooms, options.Kills, options.Idle, options.Seed);
    std::fflush(stdout);

    try {
        TWorkstation workstation(options.Vtsim, root / "workstation");
        fs::create_directories(workstation.Folder());
        workstation.AttachEncoder();
        workstation.PutPreparedCard();
        TPortelloProcess server(options.Portello, options.Prepare, root / "portello", workstation, FreePort());
        server.Start();

        // ---- the load, with the kills at random moments of its first part
        std::mt19937 random(options.Seed);
        std::vector<double> killAt;
        std::uniform_real_distribution<double> moment(0.1 * options.Seconds, 0.6 * options.Seconds);
        for (int k = 0; k < options.Kills; ++k) killAt.push_back(moment(random));
        std::sort(killAt.begin(), killAt.end());

        TLedger ledger;
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        TJoinAll joinClients{stop, clients};
        for (int c = 0; c < options.Clients; ++c)
            clients.emplace_back([&, c] {
                std::mt19937 own(options.Seed + 1 + static_cast<unsigned>(c));
                std::uniform_int_distribution<int> room(0, options.Rooms - 1);
                while (!stop) Send(ledger, server.Port(), RandomKind(own), RoomAt(room(own)), &stop);
            });
        auto began = Clock::now();
        auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
        std::size_t nextKill = 0;
        while (seconds() < options.Seconds) {
            if (nextKill < killAt.size() && seconds() >= killAt[nextKill]) {
                TKill killed;
                killed.At = Clock::now();
                server.Kill();
                std::string integrity = IntegrityCheck(server.Database());
                if (integrity == "ok")
                    ++findings.Figures["integrity checks \"ok\""];
                else
                    findings.Violation("integrity check after kill " + std::to_string(nextKill + 1) + ": " + integrity);
                killed.IssueRowsBefore = LastIssueRowId(server.Database());
                workstation.PutPreparedCard();
                server.Start();
                killed.Restarted = Clock::now();
                kills.push_back(killed);
                memory.clear();
                ++nextKill;
                continue;
            }
            TProcessStatus status = ReadProcessStatus(server.Pid());
            if (status.ResidentKiB > 0) memory.push_back({seconds(), status.ResidentKiB, status.Threads});
            std::this_thread::sleep_for(200ms);
        }
        joinClients.Now();
        verdict = JudgeMemory(memory);

        // ---- idle connections held open: new requests must still be served
        if (options.Idle > 0) {
            // Taken on = accepted: the server holds a socket for each. Sockets, not
            // threads, tell it: the program's own helper threads come and go.
            const long baseSockets = SettledCount(server.Pid(), SocketCount);
            idleBaseThreads = SettledCount(server.Pid(), ThreadCount);
            std::vector<vt::FileDescriptor> idle;
            for (int k = 0; k < options.Idle; ++k) idle.push_back(IdleConnection(server.Port(), k % 2 == 1));
            idleHeld = WaitForCount(
                           server.Pid(), SocketCount, [&](long n) { return n >= baseSockets + options.Idle; }, 60s) -
                       baseSockets;
            if (idleHeld < options.Idle)
                findings.Violation("the server took on " + std::to_string(idleHeld) + " of " +
                                   std::to_string(options.Idle) + " idle connections");
            idleThreadsHeld = ThreadCount(server.Pid());
            TRecord read = Send(ledger, server.Port(), TKind::Read, RoomAt(0), nullptr);
            Send(ledger, server.Port(), TKind::IssueNew, RoomAt(0), nullptr);
            idleLatencyMs = Milliseconds(read);
            idlePeakKiB = ReadProcessStatus(server.Pid()).ResidentKiB;
            idle.clear();
            const long socketsAfter =
                WaitForCount(server.Pid(), SocketCount, [&](long n) { return n <= baseSockets; }, 30s);
            if (socketsAfter > baseSockets)
                findings.Violation(std::to_string(socketsAfter - baseSockets) +
                                   " connections remain open in the server after the idle connections closed");
            idleThreadsAfter = SettledCount(server.Pid(), ThreadCount);
            Send(ledger, server.Port(), TKind::Read, RoomAt(0), nullptr);
        }

        ending = server.Stop();
        if (ending != "exit 0") findings.Violation("portello ended with " + ending + " on SIGTERM");
        records = ledger.Records();

        // ---- the invariants
        for (const auto& record : records) {
            if (!record.Problem.empty())
                findings.Violation("request " + std::to_string(record.Id) + " (" + KindName(record.Kind) +
                                   "): " + record.Problem);
            else if (record.Closed && !CutByKill(record, kills))
                findings.Violation("request " + std::to_string(record.Id) + " (" + KindName(record.Kind) +
                                   "): closed without a response, no kill in between");
            else if (record.Response && !record.Response->Ok)
                findings.Violation("request " + std::to_string(record.Id) + " (" + KindName(record.Kind) +
                                   "): \"500\" on a healthy workstation");
        }
        std::string integrity = IntegrityCheck(server.Database());
        if (integrity == "ok")
            ++findings.Figures["integrity checks \"ok\""];
        else
            findings.Violation("integrity check at the end: " + integrity);
        CheckRecords(server.Database(), records, kills, findings);
        CheckLog(server.Folder(), records, kills, findings);
        if (verdict.Judged && !UnderAddressSanitizer() &&
            verdict.LastKiB - verdict.FirstKiB > options.MemoryToleranceKiB)
            findings.Violation("resident memory grew from " + std::to_string(verdict.FirstKiB) + " KiB to " +
                               std::to_string(verdict.LastKiB) + " KiB");
    } catch (const std::exception& error) {
        findings.Violation(std::string("the soak could not go on: ") + error.what());
    }

    // ---- the figures
    long sent[KindCount] = {}, ok[KindCount] = {}, failed[KindCount] = {}, cut[KindCount] = {};
    long responses = 0;
    for (const auto& record : records) {
        int k = static_cast<int>(record.Kind);
        ++sent[k];
        if (record.Response) {
            ++responses;
            ++(record.Response->Ok ? ok : failed)[k];
        } else if (record.Closed) {
            ++cut[k];
        }
    }
    std::printf("\nrequests (kind: sent, \"200\", \"500\", closed by a kill)\n");
    for (int k = 0; k < KindCount; ++k)
        std::printf("  %-17s %7ld %7ld %7ld %7ld\n", KindName(static_cast<TKind>(k)), sent[k], ok[k], failed[k], cut[k]);
    std::printf("responses checked         %ld\n", responses);
    std::printf("kills                     %zu\n", kills.size());
    for (const auto& [name, count] : findings.Figures) std::printf("%-26s%ld\n", (name + " ").c_str(), count);
    if (verdict.Judged)
        std::printf("server memory (VmRSS)     %ld KiB first third, %ld KiB last third, peak %ld KiB%s\n",
                    verdict.FirstKiB, verdict.LastKiB, verdict.PeakKiB,
                    UnderAddressSanitizer() ? " (not judged under AddressSanitizer)" : "");
    else
        std::printf("server memory (VmRSS)     too few samples after the last kill to judge (peak %ld KiB)\n",
                    verdict.PeakKiB);
    if (options.Idle > 0)
        std::printf("idle connections          %ld held (threads %ld -> %ld -> %ld), a read served in %.1f ms meanwhile, "
                    "VmRSS %ld KiB\n",
                    idleHeld, idleBaseThreads, idleThreadsHeld, idleThreadsAfter, idleLatencyMs,
                    idlePeakKiB);
    std::printf("server end                %s\n", ending.c_str());
    if (findings.Violations()) {
        std::printf("\n%d problems found; the first ones:\n", findings.Violations());
        for (const auto& example : findings.Examples()) std::printf("  %s\n", example.c_str());
        std::printf("the run's folders are kept in %s\n", root.c_str());
        return 1;
    }
    std::printf("\nnothing lost, nothing out of order\n");
    if (options.Keep)
        std::printf("the run's folders are kept in %s\n", root.c_str());
    else
        fs::remove_all(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A desk of --shared-store: this program started again by the soak.
    if (argc == 3 && std::string_view(argv[1]) == "--desk") return RunDesk(argv[2]);
    ArmInterruption();  // before any thread
    TOptions options;
    auto app = vt::cli::MakeApp("portello-soak",
                                "A soak and load test of the real portello program: many PMS clients for many\n"
                                "rooms, the server killed and started again, idle connections held open; then\n"
                                "every response, record, log line and the server's memory checked.");
    app->add_option("--seconds", options.Seconds, "how long the load runs (default 30)")->check(vt::cli::AtLeast(1));
    app->add_option("--clients", options.Clients, "PMS clients at once (default 8)")->check(vt::cli::AtLeast(1));
    app->add_option("--rooms", options.Rooms, "rooms (default 40)")->check(vt::cli::Between(1, 9000));
    app->add_option("--kills", options.Kills, "times the server is killed with SIGKILL (default 0)")
        ->check(vt::cli::AtLeast(0));
    app->add_option("--idle", options.Idle, "idle connections held open at the end (default 1000)")
        ->check(vt::cli::AtLeast(0));
    app->add_option("--seed", options.Seed, "the random seed (default: a fresh one)");
    app->add_option("--memory-tolerance-kib", options.MemoryToleranceKiB,
                    "the growth of resident memory still judged flat (default 4096)")
        ->check(vt::cli::AtLeast(0));
    app->add_flag("--keep", options.Keep, "keep the run's folders");
    app->add_option("--portello", options.Portello, "the portello program")->check(CLI::ExistingFile);
    app->add_option("--vtsim", options.Vtsim, "the vtsim program")->check(CLI::ExistingFile);
    app->add_option("--prepare", options.Prepare, "the installation's prepare-program-folder script")
        ->check(CLI::ExistingFile);
    app->add_flag("--shared-store", options.SharedStore,
                  "desks on one PostgreSQL database (a private server) that is stopped and falls\n"
                  "silent while they issue cards, desks killed; --clients then counts per desk");
    app->add_option("--issues", options.Issues, "--shared-store: issue requests in all (default 2000)")
        ->check(vt::cli::AtLeast(1));
    app->add_option("--desks", options.Desks, "--shared-store: desks (default 2)")->check(vt::cli::Between(1, 16));
    app->add_option("--fault-every", options.FaultEvery,
                    "--shared-store: seconds between two faults, 0 for none (default 15)")
        ->check(CLI::NonNegativeNumber);
    app->add_option("--pg-test-server", options.PgTestServer, "--shared-store: the pg-test-server script")
        ->check(CLI::ExistingFile);
    vt::cli::SetAction(app.get(), [&] {
        if (!options.SharedStore) return Soak(options);
        RaiseOpenFileLimit();
        return SharedStoreSoak({options.Issues, options.Desks, options.Clients, options.Rooms, options.FaultEvery,
                                options.Seed, options.Keep, options.PgTestServer, options.Prepare});
    });
    return vt::cli::Run(*app, argc, argv);
}
