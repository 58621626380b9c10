// portello-load: many PMS clients at once against a Portello core. Reports
// requests per second, latency percentiles and the server's peak memory.
//
//   portello-load [--clients N] [--requests M] [--type read|issue|erase]
//                 [--no-store] [--no-log]               (a server of its own)
//   portello-load [--clients N] [--requests M] [--type ...]
//                 --port PORT [--host HOST] [--server-pid PID]   (a running server)
//
// Without --port the load client starts Portello's core in a child process, in a
// fresh program folder prepared by the installation script, listening on a free
// port. --no-store turns UseNativeDoorlockDb and SaveDoorlockRecord off (they are
// on otherwise); --no-log sends the log to /dev/null. Card operations go to the
// workstation of the device folder in effect (VANTREL_DEVICE_DIR).
//
// Peak memory is the server process's VmHWM (peak resident set) from /proc.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "TCPServerUnit.h"
#include "cli/command_line.h"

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
};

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
        TDoorlockRecordManager store(log);
        store.SetDatabaseFileName(files.Database());
        store.Open();
        TPortello doorlock(option, log, files.EncodeMsgIni());
        doorlock.OpenPort();
        TServerContext context{sys, log, store, &doorlock};
        InterfaceMode = DoorlockInterface;
        TTCPServer server([&](TSocketConnection& c) { ServeConnection(c, InterfaceMode, context); });
        int bound = server.Start(0) ? server.Port() : -1;
        if (bound < 0) std::cerr << "portello-load: " << server.LastError() << "\n";
        (void)!::write(portPipe[1], &bound, sizeof bound);
        char ignored;
        while (::read(controlPipe[0], &ignored, 1) > 0) {
        }
        server.Stop();
        doorlock.ClosePort();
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

int Load(TOptions& options) {
    fs::path folder;
    int control = -1;
    pid_t child = 0;
    if (options.port == 0) {
        char scratch[] = "/tmp/portello-load-XXXXXX";
        if (!::mkdtemp(scratch)) {
            std::cerr << "portello-load: cannot make a scratch folder in /tmp\n";
            return 1;
        }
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

    std::printf("requests %d (%s), clients %d, store %s, log %s\n", options.requests, options.type.c_str(),
                options.clients, options.store ? "on" : "off", options.log ? "on" : "off");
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

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    auto app = vt::cli::MakeApp("portello-load",
                                "Many PMS clients at once against a Portello core: requests per second, latency\n"
                                "percentiles and the server's peak memory. Without --port it runs a server of\n"
                                "its own in a fresh program folder.");
    app->add_option("--clients", options.clients, "clients sending at once (default 8)")->check(vt::cli::AtLeast(1));
    app->add_option("--requests", options.requests, "requests in all (default 2000)")->check(vt::cli::AtLeast(1));
    app->add_option("--type", options.type, "the request (default read)")->check(CLI::IsMember({"read", "issue", "erase"}));
    auto* port = app->add_option("--port", options.port, "load the server running on this port")->check(vt::cli::TcpPort());
    app->add_option("--host", options.host, "its address (default 127.0.0.1)")->needs(port);
    app->add_option("--server-pid", options.serverPid, "its process, for the peak memory")
        ->needs(port)
        ->check(vt::cli::AtLeast(1));
    app->add_flag("--no-store", [&](std::int64_t) { options.store = false; },
                  "the server of its own keeps no records (UseNativeDoorlockDb and SaveDoorlockRecord off)")
        ->excludes(port);
    app->add_flag("--no-log", [&](std::int64_t) { options.log = false; }, "the server of its own logs to /dev/null")
        ->excludes(port);
    vt::cli::SetAction(app.get(), [&] { return Load(options); });
    return vt::cli::Run(*app, argc, argv);
}
