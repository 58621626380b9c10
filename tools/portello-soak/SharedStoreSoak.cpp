// The shared-store soak (SharedStoreSoak.h).
#include "SharedStoreSoak.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <soci/soci.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "PmsClient.h"
#include "SoakRequests.h"
#include "SoakServer.h"
#include "StoreProxy.h"
#include "StubEncoder.h"
#include "app/InterfaceModeUnit.h"
#include "app/PortelloCoreUnit.h"
#include "posix/file_descriptor.h"
#include "process/run_program.h"
#include "settings/SettingsIni.h"
#include "settings/SysOptionUnit.h"
#include "store/StoreOutbox.h"

namespace portello::soak {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One desk: this program started again as "--desk FOLDER", ended with the soak.
class TDesk {
public:
    TDesk(fs::path folder, int port) : folder_(std::move(folder)), port_(port) {}
    ~TDesk() { Kill(); }
    TDesk(const TDesk&) = delete;
    TDesk& operator=(const TDesk&) = delete;

    void Start() {
        std::string self = fs::read_symlink("/proc/self/exe").string(), folder = folder_.string();
        char* argv[] = {self.data(), const_cast<char*>("--desk"), folder.data(), nullptr};
        const std::string output = (folder_ / "desk-output.txt").string();
        const pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the soak
            if (::getppid() != parent) ::_exit(127);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        {
            std::lock_guard guard(lock_);
            pid_ = pid;
        }
        for (auto until = std::chrono::steady_clock::now() + 60s; !Accepts(port_);) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::lock_guard guard(lock_);
                pid_ = -1;
                throw std::runtime_error("a desk ended at its start; see " + output);
            }
            if (std::chrono::steady_clock::now() > until) throw std::runtime_error("a desk did not listen in 60 s");
            std::this_thread::sleep_for(10ms);
        }
    }
    void Kill() {
        std::lock_guard guard(lock_);
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // SIGTERM and the end; answers the exit status (-1: not a clean end).
    int Stop() {
        std::lock_guard guard(lock_);
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (auto until = std::chrono::steady_clock::now() + 60s; ::waitpid(pid_, &status, WNOHANG) == 0;) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Port() const { return port_; }
    const fs::path& Folder() const { return folder_; }

private:
    fs::path folder_;
    int port_;
    std::mutex lock_;
    pid_t pid_ = -1;
};

// The private database server, through its script.
class TServer {
public:
    TServer(fs::path script, fs::path folder) : script_(std::move(script)), folder_(std::move(folder)) { Run("start"); }
    ~TServer() {
        try {
            Run("clean");
        } catch (const std::exception&) {
            // Gone already.
        }
    }
    void Run(const char* action) const {
        if (int status = vt::RunProgram({script_.string(), action, folder_.string()}); status != 0)
            throw std::runtime_error(script_.string() + " " + action + " failed (status " + std::to_string(status) + ")");
    }
    std::string Conninfo() const {
        std::ifstream in(folder_ / "conninfo");
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::string Keyword(const std::string& name) const {
        std::string info = Conninfo();
        std::size_t at = info.find(name + "=");
        if (at == std::string::npos) return {};
        std::string rest = info.substr(at + name.size() + 1);
        return rest.substr(0, rest.find(' '));
    }

private:
    fs::path script_, folder_;
};

struct TSent {
    int Id = 0;
    TKind Kind = TKind::IssueNew;
    int Desk = 0;
    std::optional<TResponse> Response;
    bool Closed = false;  // no response: the connection closed (a kill)
    std::string Problem;
    double Ms = 0;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

}  // namespace

int RunDesk(const fs::path& folder) {
    // SIGTERM waited for on this thread, blocked in every other.
    sigset_t stop;
    ::sigemptyset(&stop);
    ::sigaddset(&stop, SIGTERM);
    ::sigaddset(&stop, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        TPortelloCore core(folder, SystemClock(), load::StubEncoderExports());
        InterfaceMode = DoorlockInterface;
        if (!core.TCPServer.Start(core.SysOption.DoorlockPortNo)) {
            std::cerr << "desk: " << core.TCPServer.LastError() << "\n";
            return 1;
        }
        int signal = 0;
        ::sigwait(&stop, &signal);
        core.StopListener();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "desk: " << error.what() << "\n";
        return 1;
    }
}

int SharedStoreSoak(const TSharedStoreOptions& options) {
    char scratch[] = "/tmp/portello-shared-soak-XXXXXX";
    if (!::mkdtemp(scratch)) {
        std::cerr << "portello-soak: cannot make a scratch folder in /tmp\n";
        return 1;
    }
    const fs::path root = scratch;
    std::printf("portello-soak --shared-store: %ld issues at %d desks (%d clients each), %d rooms, a fault every %.0f s, "
                "seed %u\n",
                options.Issues, options.Desks, options.ClientsPerDesk, options.Rooms, options.FaultEvery, options.Seed);
    std::fflush(stdout);
    long violations = 0;
    std::vector<std::string> examples;
    auto violation = [&](const std::string& what) {
        ++violations;
        if (examples.size() < 30) examples.push_back(what);
    };
    std::map<std::string, long> figures;
    std::vector<TSent> sent;
    try {
        TServer server(options.PgTestServer, root / "pg");
        const std::string database = "soak";
        {
            soci::session admin("postgresql", server.Conninfo());
            admin << "create database " + database;
        }
        load::TStoreProxy proxy("127.0.0.1", std::stoi(server.Keyword("port")));
        const std::string setting = "postgresql: host=127.0.0.1 port=" + std::to_string(proxy.Port()) +
                                    " user=" + server.Keyword("user") + " dbname=" + database + " connect_timeout=2";

        std::vector<std::unique_ptr<TDesk>> desks;
        for (int d = 0; d < options.Desks; ++d) {
            const fs::path folder = root / ("desk" + std::to_string(d));
            if (int status = vt::RunProgram({options.Prepare.string(), folder.string()}); status != 0)
                throw std::runtime_error("cannot prepare " + folder.string());
            auto desk = std::make_unique<TDesk>(folder, FreePort());
            TSysOption settings(folder / "Option.ini");
            settings.Load();
            settings.DoorlockPortNo = desk->Port();
            settings.UseNativeDoorlockDb = true;
            settings.SaveDoorlockRecord = true;
            settings.Save();
            TSettingsIni ini(folder / "Option.ini");
            ini.WriteText("DoorlockOption", "RecordStore", setting);
            ini.WriteText("DoorlockOption", "StoreLockTimeout", "1");
            ini.WriteText("DoorlockOption", "StoreStatementTimeout", "2");
            desk->Start();
            desks.push_back(std::move(desk));
        }

        // ---- the load
        std::mutex ledgerLock;
        std::atomic<int> nextId{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        // Whatever ends the soak early, the clients are stopped and waited for
        // before what they use goes.
        struct TJoinClients {
            std::atomic<bool>& stop;
            std::vector<std::thread>& threads;
            ~TJoinClients() {
                stop = true;
                for (std::thread& thread : threads)
                    if (thread.joinable()) thread.join();
            }
        } joinClients{stop, clients};
        for (int d = 0; d < options.Desks; ++d)
            for (int c = 0; c < options.ClientsPerDesk; ++c)
                clients.emplace_back([&, d, c] {
                    std::mt19937 random(options.Seed + 1 + static_cast<unsigned>(d * 100 + c));
                    std::uniform_int_distribution<int> room(0, options.Rooms - 1);
                    std::bernoulli_distribution copy(0.4);
                    for (int id = ++nextId; id <= options.Issues && !stop; id = ++nextId) {
                        TSent r;
                        r.Id = id;
                        r.Desk = d;
                        r.Kind = copy(random) ? TKind::IssueCopy : TKind::IssueNew;
                        std::string bytes = RequestText(id, r.Kind, RoomAt(room(random)));
                        bytes.push_back('\0');
                        for (;;) {
                            auto t0 = std::chrono::steady_clock::now();
                            try {
                                pms::TWholeReply reply =
                                    pms::ExchangeWhole("127.0.0.1", desks[static_cast<std::size_t>(d)]->Port(), bytes, 60s);
                                r.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                                if (reply.Bytes.empty())
                                    r.Closed = true;
                                else
                                    r.Response = ParseResponse(r.Kind, reply.Bytes, r.Problem);
                                break;
                            } catch (const pms::TConnectError& error) {
                                if (stop) {  // the soak ends early: no desk comes back
                                    r.Problem = error.what();
                                    break;
                                }
                                std::this_thread::sleep_for(20ms);  // the desk is down: a kill
                            } catch (const std::exception& error) {
                                r.Problem = error.what();
                                break;
                            }
                        }
                        std::lock_guard guard(ledgerLock);
                        sent.push_back(std::move(r));
                    }
                });

        // ---- the faults, until the issues are sent
        std::mt19937 random(options.Seed);
        std::uniform_int_distribution<int> which(0, 2), desk(0, options.Desks - 1);
        std::uniform_real_distribution<double> outage(2.0, 8.0);
        auto sentSoFar = [&] {
            std::lock_guard guard(ledgerLock);
            return static_cast<long>(sent.size());
        };
        auto nextFault = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.FaultEvery);
        auto lastReport = std::chrono::steady_clock::now();
        while (sentSoFar() < options.Issues) {
            std::this_thread::sleep_for(100ms);
            if (std::chrono::steady_clock::now() - lastReport > 60s) {
                std::printf("  %ld issues answered so far\n", sentSoFar());
                std::fflush(stdout);
                lastReport = std::chrono::steady_clock::now();
            }
            if (options.FaultEvery <= 0 || std::chrono::steady_clock::now() < nextFault) continue;
            const auto lasting = std::chrono::duration<double>(outage(random));
            switch (which(random)) {
                case 0: {
                    TDesk& victim = *desks[static_cast<std::size_t>(desk(random))];
                    victim.Kill();
                    ++figures["desks killed and started again"];
                    std::this_thread::sleep_for(lasting / 4);
                    victim.Start();
                    break;
                }
                case 1:
                    server.Run("stop");
                    ++figures["database server stopped and started again"];
                    std::this_thread::sleep_for(lasting);
                    server.Run("start");
                    break;
                default:
                    proxy.SetSilent(true);
                    ++figures["database server silent for a while"];
                    std::this_thread::sleep_for(lasting);
                    proxy.SetSilent(false);
                    break;
            }
            nextFault = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.FaultEvery);
        }
        stop = true;
        for (auto& client : clients) client.join();
        clients.clear();

        // ---- every fault cleared: the outboxes empty, the desks stopped
        auto waiting = [&] {
            std::size_t rows = 0;
            for (const auto& d : desks) rows += TStoreOutbox::Peek(d->Folder() / "Outbox.dat").Entries.size();
            return rows;
        };
        const auto drainStart = std::chrono::steady_clock::now();
        while (waiting() > 0 && std::chrono::steady_clock::now() - drainStart < 120s) std::this_thread::sleep_for(100ms);
        if (std::size_t left = waiting(); left > 0)
            violation(std::to_string(left) + " rows still in the outboxes 120 s after the last fault");
        for (auto& d : desks)
            if (int status = d->Stop(); status != 0)
                violation(d->Folder().filename().string() + " ended with status " + std::to_string(status) +
                          " on SIGTERM");
        for (auto& d : desks)
            if (std::size_t left = TStoreOutbox::Peek(d->Folder() / "Outbox.dat").Entries.size(); left > 0)
                violation(d->Folder().filename().string() + " left " + std::to_string(left) + " rows in its outbox");

        // ---- the rows
        std::map<std::string, std::vector<std::string>> rows;  // RegisterId -> card numbers
        {
            soci::session sql("postgresql", server.Conninfo() + " dbname=" + database);
            soci::rowset<soci::row> all = (sql.prepare << "select RegisterId, CardNo from T_IssueCardRecord");
            for (const soci::row& row : all) rows[row.get<std::string>(0)].push_back(row.get<std::string>(1));
            int rooms = 0, distinct = 0;
            sql << "select count(*), count(distinct RoomNo) from T_Room", soci::into(rooms), soci::into(distinct);
            if (rooms != distinct) violation("T_Room holds " + std::to_string(rooms - distinct) + " rooms twice");
            figures["rooms in T_Room"] = rooms;
        }
        for (const TSent& r : sent) {
            const std::string key = RegisterIdOf(r.Id);
            auto found = rows.find(key);
            const std::size_t count = found == rows.end() ? 0 : found->second.size();
            const std::string context = "issue " + std::to_string(r.Id) + " at desk " + std::to_string(r.Desk);
            if (!r.Problem.empty()) {
                violation(context + ": " + r.Problem);
            } else if (r.Response && r.Response->Ok) {
                ++figures["issues answered \"200\""];
                if (count != 1)
                    violation(context + ": answered \"200\", " + std::to_string(count) + " rows");
                else if (found->second[0] != std::to_string(r.Response->CardNo))
                    violation(context + ": answered card " + std::to_string(r.Response->CardNo) + ", row says " +
                              found->second[0]);
            } else if (r.Response) {
                ++figures["issues answered \"500\""];
                if (count > 1) violation(context + ": answered \"500\", " + std::to_string(count) + " rows");
            } else {
                ++figures["issues cut by a kill"];
                if (count > 1) violation(context + ": cut by a kill, " + std::to_string(count) + " rows");
            }
            if (found != rows.end()) rows.erase(found);
        }
        for (const auto& [key, cards] : rows) violation("rows of no request: " + key + " (" + std::to_string(cards.size()) + ")");
        figures["issue rows checked"] = static_cast<long>(sent.size());
    } catch (const std::exception& error) {
        violation(std::string("the soak could not go on: ") + error.what());
    }

    std::vector<double> ms;
    for (const TSent& r : sent)
        if (r.Response) ms.push_back(r.Ms);
    std::printf("\n");
    for (const auto& [name, count] : figures) std::printf("%-44s %ld\n", name.c_str(), count);
    std::printf("issue latency ms (answered)                  p50 %.1f, p99 %.1f, max %.1f\n", Percentile(ms, 0.5),
                Percentile(ms, 0.99), Percentile(ms, 1.0));
    if (violations > 0) {
        std::printf("\n%ld problems found; the first ones:\n", violations);
        for (const std::string& example : examples) std::printf("  %s\n", example.c_str());
        std::printf("the run's folders are kept in %s\n", root.c_str());
        return 1;
    }
    std::printf("\nevery \"200\" is exactly one row\n");
    if (options.Keep)
        std::printf("the run's folders are kept in %s\n", root.c_str());
    else
        fs::remove_all(root);
    return 0;
}

}  // namespace portello::soak
