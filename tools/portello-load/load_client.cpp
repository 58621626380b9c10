// portello-load: many PMS clients at once against a Portello core. Reports
// requests per second, latency percentiles and the server's peak memory.
//
//   portello-load [--clients N] [--requests M] [--type read|issue|erase]
//                 [--no-store] [--no-log] [--stub-encoder] [--record-store SETTING]
//                 [--baseline | --compare]              (a server of its own)
//   portello-load [--clients N] [--requests M] [--type ...]
//                 --port PORT [--host HOST] [--server-pid PID]   (a running server)
//
// Without --port the load client starts Portello's core in a child process, in a
// fresh program folder prepared by the installation script, listening on a free
// port. --no-store turns UseNativeDoorlockDb and SaveDoorlockRecord off (they are
// on otherwise); --no-log sends the log to /dev/null; --record-store sets the
// RecordStore setting (a PostgreSQL server; the database must hold the schema).
// Card operations go to the workstation of the device folder in effect
// (VANTREL_DEVICE_DIR), or with --stub-encoder to a lock adapter that answers at
// once, which leaves the encoder's own cost out.
//
// --baseline loads a bare server instead: one TCP round trip, the same store
// writes of an issue (the room's time and the issue row, one transaction, made
// directly through SOCI on the same database) and one log line per request.
// --compare runs the bare server and then Portello under the same load and
// prints both medians and their ratio.
//
// Peak memory is the server process's VmHWM (peak resident set) from /proc.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DoorlockRecordManagerUnit.h"
#include "InterfaceModeUnit.h"
#include "LogFileUnit.h"
#include "OptionUnit.h"
#include "PmsClient.h"
#include "PortelloUnit.h"
#include "ProgramFolderUnit.h"
#include "SysOptionUnit.h"
#include "SettingsIni.h"
#include "StoreLocation.h"
#include "TCPServerUnit.h"

namespace {

namespace fs = std::filesystem;
using namespace portello;
using Clock = std::chrono::steady_clock;

struct TOptions {
    int clients = 8;
    int requests = 2000;
    std::string type = "read";
    std::string host = "127.0.0.1";
    int port = 0;
    pid_t serverPid = 0;
    bool store = true;
    bool log = true;
    bool stubEncoder = false;
    std::string recordStore;
    bool baseline = false;
    bool compare = false;
};

// A lock adapter without an encoder: every card operation succeeds at once.
class TStubDoorlock : public TBaseDoorlock {
public:
    bool IssueCard(const std::string&, const std::string&, const std::string&, const std::string&,
                   const std::string&, TDateTime, TDateTime, bool, int64_t& CardNo) override {
        CardNo = 78571413;
        return true;
    }
    bool ReadCard(int64_t& CardNo) override {
        CardNo = 78571413;
        return true;
    }
    bool EraseCard() override { return true; }
};

// The bare server: accepts one connection after the other, reads the request up
// to its zero byte, writes the room's time and an issue row in one transaction,
// appends one log line and answers.
void ServeBaseline(int listener, const TOptions& options, const TProgramFiles& files) {
    soci::session sql;
    TStoreLocation location = TStoreLocation::FromSetting(options.recordStore);
    if (location.Engine == TStoreLocation::TEngine::Postgresql) {
        sql.open(*soci::factory_postgresql(), location.ConnectInfo);
    } else {
        sql.open(*soci::factory_sqlite3(), "db=" + files.Database().string() + " timeout=5");
        sql << "pragma journal_mode=WAL";
        sql << "pragma synchronous=FULL";
    }
    const std::string response =
        "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage>"
        "<CardNo>78571413</CardNo></DoorResponse>";
    const fs::path logFile = options.log ? files.Folder / "baseline.LOG" : fs::path("/dev/null");
    for (int n = 0;; ++n) {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        std::string request;
        char buffer[4096];
        for (ssize_t got; request.find('\0') == std::string::npos &&
                          (got = ::read(connection, buffer, sizeof buffer)) > 0;)
            request.append(buffer, static_cast<std::size_t>(got));
        std::string room = "0102" + std::to_string(100 + n % 400), now = FormatDateTime(LocalNow()),
                    registerId = "LOAD-" + std::to_string(n), cardNo = "78571413", guest = "测试客人";
        int cardType = 1, copy = 0;
        if (options.store) {
            soci::transaction transaction(sql);
            soci::statement update = (sql.prepare << "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
                                      soci::use(now, "LastCheckInTime"), soci::use(room, "RoomNo"));
            update.execute(true);
            if (update.get_affected_rows() == 0)
                sql << "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)",
                    soci::use(room, "RoomNo"), soci::use(now, "LastCheckInTime");
            sql << "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
                   "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)"
                   " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, "
                   ":CheckOutTime, :IsCopy, :GuestName, :OpratingTime)",
                soci::use(registerId, "RegisterId"), soci::use(cardNo, "CardNo"), soci::use(room, "RoomNo"),
                soci::use(cardType, "CardType"), soci::use(now, "LastCheckInTime"), soci::use(now, "CheckInTime"),
                soci::use(now, "CheckOutTime"), soci::use(copy, "IsCopy"), soci::use(guest, "GuestName"),
                soci::use(now, "OpratingTime");
            transaction.commit();
        }
        std::string line = now + " 房间(" + room + ")发卡成功\r\n";
        int log = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        if (log >= 0) {
            (void)!::write(log, line.data(), line.size());
            ::close(log);
        }
        (void)!::write(connection, response.c_str(), response.size() + 1);
        ::close(connection);
    }
}

int Usage(const std::string& problem) {
    std::cerr << "portello-load: " << problem << "\n"
              << "usage: portello-load [--clients N] [--requests M] [--type read|issue|erase] [--no-store] "
                 "[--no-log]\n"
                 "       portello-load [--clients N] [--requests M] [--type ...] --port PORT [--host HOST] "
                 "[--server-pid PID]\n";
    return 64;
}

long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// The server of its own: Portello's core without the window, in a child process.
// Answers the child's pid; the port comes back through the pipe, and the child
// ends when the control pipe closes.
pid_t StartServer(const TOptions& options, const fs::path& folder, int& port, int& control) {
    std::string prepare = std::string(PORTELLO_INSTALL_DIR) + "/prepare-program-folder.sh '" + folder.string() +
                          "' >/dev/null";
    if (std::system(prepare.c_str()) != 0) throw std::runtime_error("cannot prepare " + folder.string());
    TSysOption settings(folder / "Option.ini");
    settings.Load();
    settings.UseNativeDoorlockDb = options.store;
    settings.SaveDoorlockRecord = options.store;
    settings.Save();
    TSettingsIni(folder / "Option.ini").WriteText("DoorlockOption", "RecordStore", options.recordStore);

    int portPipe[2], controlPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(controlPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(portPipe[0]);
        ::close(controlPipe[1]);
        TProgramFiles files{folder};
        TOption option(files.OptionIni());
        option.Load();
        TLogFile log(options.log ? files.LogFile(LocalNow()) : fs::path("/dev/null"));
        TSysOption sys(files.OptionIni());
        sys.Load();
        if (options.baseline) {
            int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            int bound = -1;
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener, 256) == 0 &&
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
                bound = ntohs(address.sin_port);
            (void)!::write(portPipe[1], &bound, sizeof bound);
            std::thread serve([&] {
                try {
                    ServeBaseline(listener, options, files);
                } catch (const std::exception& e) {
                    std::cerr << "portello-load: baseline: " << e.what() << "\n";
                    ::_exit(1);
                }
            });
            char ignored;
            while (::read(controlPipe[0], &ignored, 1) > 0) {
            }
            ::_exit(0);  // the serving thread ends with the process
        }
        TDoorlockRecordManager store(log);
        store.SetLocation(TStoreLocation::FromSetting(option.RecordStore), files.Database());
        store.SetOutboxFile(files.Outbox());
        store.Open();
        TPortello doorlock(option, log, files.EncodeMsgIni());
        TStubDoorlock stub;
        if (!options.stubEncoder) doorlock.OpenPort();
        TServerContext context{sys, log, store, options.stubEncoder ? static_cast<TBaseDoorlock*>(&stub) : &doorlock};
        InterfaceMode = DoorlockInterface;
        TTCPServer server([&](TSocketConnection& c) { ServeConnection(c, InterfaceMode, context); });
        int bound = server.Start(0) ? server.Port() : -1;
        if (bound < 0) std::cerr << "portello-load: " << server.LastError() << "\n";
        (void)!::write(portPipe[1], &bound, sizeof bound);
        char ignored;
        while (::read(controlPipe[0], &ignored, 1) > 0) {
        }
        server.Stop();
        if (!options.stubEncoder) doorlock.ClosePort();
        ::_exit(0);
    }
    ::close(portPipe[1]);
    ::close(controlPipe[0]);
    if (::read(portPipe[0], &port, sizeof port) != sizeof port || port < 0)
        throw std::runtime_error("the server did not start");
    ::close(portPipe[0]);
    control = controlPipe[1];
    return child;
}

std::string RequestOf(const std::string& type, int n) {
    if (type == "read") return pms::ReadCardRequest();
    if (type == "erase") return pms::EraseCardRequest();
    pms::TIssueCardFields f{"LOAD-" + std::to_string(n), "01", "02", std::to_string(100 + n % 400), "测试客人",
                            "2026-12-15", "14:00:00", "2026-12-17", "12:00:00", false};
    return pms::IssueCardRequest(f);
}

}  // namespace

static int RunLoad(TOptions options, double* median);

int main(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        try {
            if (arg == "--clients") options.clients = std::stoi(value());
            else if (arg == "--requests") options.requests = std::stoi(value());
            else if (arg == "--type") options.type = value();
            else if (arg == "--host") options.host = value();
            else if (arg == "--port") options.port = std::stoi(value());
            else if (arg == "--server-pid") options.serverPid = std::stoi(value());
            else if (arg == "--no-store") options.store = false;
            else if (arg == "--no-log") options.log = false;
            else if (arg == "--stub-encoder") options.stubEncoder = true;
            else if (arg == "--record-store") options.recordStore = value();
            else if (arg == "--baseline") options.baseline = true;
            else if (arg == "--compare") options.compare = true;
            else return Usage("unknown argument " + arg);
        } catch (const std::exception&) {
            return Usage(arg + " needs a number");
        }
    }
    if (options.clients < 1 || options.requests < 1) return Usage("--clients and --requests must be positive");
    if (options.type != "read" && options.type != "issue" && options.type != "erase")
        return Usage("--type is read, issue or erase");
    if ((options.baseline || options.compare) && (options.port != 0 || options.type != "issue"))
        return Usage("--baseline and --compare load a server of their own with --type issue");
    if (!options.compare) return RunLoad(options, nullptr);

    // The bare server first, then Portello, under the same load.
    double bare = 0, portello = 0;
    TOptions baseline = options;
    baseline.baseline = true;
    std::printf("--- bare baseline ---\n");
    if (int rc = RunLoad(baseline, &bare); rc != 0) return rc;
    std::printf("--- Portello ---\n");
    if (int rc = RunLoad(options, &portello); rc != 0) return rc;
    std::printf("median IssueCard: Portello %.3f ms, bare baseline %.3f ms, ratio %.2f\n", portello, bare,
                bare > 0 ? portello / bare : 0.0);
    return 0;
}

// One load run; the median latency in ms goes to *median when given.
static int RunLoad(TOptions options, double* median) {

    fs::path folder;
    int control = -1;
    pid_t child = 0;
    if (options.port == 0) {
        char scratch[] = "/tmp/portello-load-XXXXXX";
        if (!::mkdtemp(scratch)) return Usage("cannot make a scratch folder");
        folder = scratch;
        try {
            child = StartServer(options, folder, options.port, control);
        } catch (const std::exception& e) {
            std::cerr << "portello-load: " << e.what() << "\n";
            fs::remove_all(folder);
            return 1;
        }
        options.serverPid = child;
    }

    std::vector<std::vector<double>> latencies(options.clients);
    std::atomic<int> next{0}, answered{0}, ok{0}, failed{0};
    auto started = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < options.clients; ++c)
        clients.emplace_back([&, c] {
            for (int n = next++; n < options.requests; n = next++) {
                std::string request = RequestOf(options.type, n);
                auto t0 = Clock::now();
                try {
                    pms::TReply reply = pms::SendRequest(options.host, options.port, request);
                    latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (reply.Answered) ++answered;
                    if (reply.Response.find("<ResultCode>200<") != std::string::npos) ++ok;
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    for (auto& t : clients) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))];
    };
    long peak = options.serverPid ? PeakResidentKiB(options.serverPid) : -1;

    std::printf("requests %d (%s), clients %d, store %s%s, log %s, encoder %s%s\n", options.requests,
                options.type.c_str(), options.clients, options.store ? "on" : "off",
                options.recordStore.empty() ? "" : " (RecordStore setting)", options.log ? "on" : "off",
                options.stubEncoder ? "stub" : "simulated", options.baseline ? ", BARE BASELINE" : "");
    if (median) *median = percentile(0.50);
    std::printf("answered %d (result 200: %d), no connection %d\n", answered.load(), ok.load(), failed.load());
    std::printf("throughput %.0f requests/s over %.2f s\n", all.size() / seconds, seconds);
    std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", percentile(0.50), percentile(0.90),
                percentile(0.99), all.empty() ? 0.0 : all.back());
    if (peak >= 0) std::printf("server peak resident memory %.1f MiB\n", peak / 1024.0);

    if (child) {
        ::close(control);
        int status = 0;
        ::waitpid(child, &status, 0);
        fs::remove_all(folder);
    }
    return failed == 0 ? 0 : 1;
}
