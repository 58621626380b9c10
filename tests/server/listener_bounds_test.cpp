// What a peer may hold of the listener, with short settings: a request must come
// whole before its deadline, a peer that vanished without closing is found by
// keepalive, and beyond the cap the newest connection is shed while a request
// that came whole is still served. The peers turned away are counted, and the
// counts reach the log at most once a reporting interval.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PmsClient.h"
#include "ServerTestSupport.h"
#include "app/InterfaceModeUnit.h"
#include "app/PortelloCoreUnit.h"
#include "net/TCPServerUnit.h"
#include "posix/file_descriptor.h"

namespace portello::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What went wrong in one case, in words; empty when nothing did. The cases
// collect rather than assert, since one of them runs in a child process.
struct TFindings {
    std::string Text;
    void Check(bool ok, const std::string& what) {
        if (!ok) Text += "  " + what + "\n";
    }
};

// A peer on 127.0.0.1 that connects to the port and sends these bytes.
vt::FileDescriptor Peer(int port, const std::string& bytes) {
    vt::FileDescriptor peer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(peer.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    if (::send(peer.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return {};
    return peer;
}

// Whether the server has closed the peer's connection (within the wait): it is
// readable and reads nothing, or reads a reset.
bool ClosedByServer(const vt::FileDescriptor& peer, std::chrono::milliseconds wait) {
    pollfd watched{peer.Get(), POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(wait.count())) != 1) return false;
    char byte;
    return ::recv(peer.Get(), &byte, 1, MSG_DONTWAIT) <= 0;
}

// Brings this network's loopback interface up or takes it down; answers false,
// errno set, when that is not allowed.
bool SetLoopback(bool up) {
    vt::FileDescriptor control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (::ioctl(control.Get(), SIOCGIFFLAGS, &request) != 0) return false;
    request.ifr_flags = static_cast<short>(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
    return ::ioctl(control.Get(), SIOCSIFFLAGS, &request) == 0;
}

// Waits up to 20 s until the listener's figures satisfy the condition.
bool FiguresBecome(const TTCPServer& server, const std::function<bool(const TListenerFigures&)>& condition) {
    for (auto end = Clock::now() + 20s; Clock::now() < end; std::this_thread::sleep_for(10ms))
        if (condition(server.Figures())) return true;
    return false;
}

std::string Describe(const TListenerFigures& f) {
    return "held " + std::to_string(f.Held) + ", shed " + std::to_string(f.Shed) + ", timed out " +
           std::to_string(f.TimedOut) + ", found gone " + std::to_string(f.FoundGone);
}

// A listener that echoes each request, under the case's limits.
struct TEchoListener {
    explicit TEchoListener(const TListenerLimits& limits) {
        Server.SetLimits(limits);
        Started = Server.Start(0);
    }
    TTCPServer Server{[](TSocketConnection& connection) { connection.Write(connection.ReadRequest() + '\0'); }};
    bool Started = false;
};

const std::string kHalfRequest = "<DoorRequest type=\"ReadCard\"";

// A peer that sends a byte every 100 ms and never the zero byte: closed at the
// deadline (not before), without a response, and counted.
void TricklingPeer(TEchoListener& listener, TFindings& findings) {
    const auto connected = Clock::now();
    vt::FileDescriptor peer = Peer(listener.Server.Port(), "<");
    findings.Check(peer.IsOpen(), "the peer could not connect");
    bool closed = false;
    while (!closed && Clock::now() - connected < 20s) {
        closed = ClosedByServer(peer, 100ms);
        if (!closed) (void)!::send(peer.Get(), "D", 1, MSG_NOSIGNAL);
    }
    const auto held = Clock::now() - connected;
    findings.Check(closed, "the trickling peer was never closed");
    findings.Check(held >= 1s, "closed before its deadline, after " +
                                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(held).count()) +
                                   " ms");
}

// A peer whose network vanishes after half a request: nothing answers the
// server's probes any more, and the peer itself notices nothing.
void VanishingPeer(TEchoListener& listener, TFindings& findings) {
    vt::FileDescriptor peer = Peer(listener.Server.Port(), kHalfRequest);
    findings.Check(peer.IsOpen(), "the peer could not connect");
    findings.Check(FiguresBecome(listener.Server, [](const TListenerFigures& f) { return f.Held == 1; }),
                   "the peer's connection was not taken on");
    // The loopback interface goes down: the probes find no way to the peer.
    findings.Check(SetLoopback(false), std::string("the network could not be taken down: ") + std::strerror(errno));
    findings.Check(FiguresBecome(listener.Server, [](const TListenerFigures& f) { return f.Held == 0; }),
                   "the half-open connection is still held");
}

// Two idle peers fill a cap of two: the third is closed at once, the first two
// stay, and a request that comes whole with its connection is served.
void CrowdAtTheCap(TEchoListener& listener, TFindings& findings) {
    const int port = listener.Server.Port();
    vt::FileDescriptor first = Peer(port, kHalfRequest), second = Peer(port, kHalfRequest);
    findings.Check(FiguresBecome(listener.Server, [](const TListenerFigures& f) { return f.Held == 2; }),
                   "the first two peers were not both taken on");
    vt::FileDescriptor newest = Peer(port, kHalfRequest);
    findings.Check(ClosedByServer(newest, 10s), "the newest peer was not closed");
    const std::string whole = "<DoorRequest type=\"ReadCard\"/>";
    pms::TReply reply = pms::SendRequest("127.0.0.1", port, whole, 10s);
    findings.Check(reply.Response == whole, "the whole request was not served at the cap: \"" + reply.Response + "\"");
    findings.Check(!ClosedByServer(first, 0ms) && !ClosedByServer(second, 0ms), "a peer held before was closed");
}

// Runs the case in a child process with a network of its own (a user and a
// network namespace, with only a loopback interface), so that taking the
// network down touches nothing else. Answers the findings, or nothing when no
// such network can be made here.
std::optional<std::string> InPrivateNetwork(const std::function<std::string()>& run) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return "cannot make a pipe\n";
    vt::FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    const pid_t child = ::fork();
    if (child < 0) return "cannot fork\n";
    if (child == 0) {
        readEnd.Reset();
        std::string text = "-";  // "-": no network of its own could be made
        if ((::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWNET) == 0) && SetLoopback(true))
            text = run();
        (void)!::write(writeEnd.Get(), text.data(), text.size());
        ::_exit(0);
    }
    writeEnd.Reset();
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = ::read(readEnd.Get(), chunk, sizeof chunk)) != 0;)
        if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return text + "  the child process failed\n";
    if (text == "-") return std::nullopt;
    return text;
}

TEST(ListenerBoundsTest, EachBoundClosesWhatItBounds) {
    TListenerLimits deadline;  // the default keepalive and cap, a short deadline
    deadline.RequestTimeoutSeconds = 1;
    TListenerLimits keepalive;  // no deadline, quick probes
    keepalive.RequestTimeoutSeconds = 0;
    keepalive.KeepAliveIdleSeconds = 1;
    keepalive.KeepAliveIntervalSeconds = 1;
    keepalive.KeepAliveCount = 2;
    TListenerLimits cap;  // no deadline, two connections at most
    cap.RequestTimeoutSeconds = 0;
    cap.MaxConnections = 2;

    struct Case {
        const char* name;
        TListenerLimits limits;
        void (*peers)(TEchoListener&, TFindings&);
        bool privateNetwork;
        TListenerFigures expected;  // Held, Shed, TimedOut, FoundGone once the peers have gone
    };
    const Case cases[] = {
        {"a trickling peer is closed at the request deadline", deadline, &TricklingPeer, false, {0, 0, 1, 0}},
        {"a half-open peer is found by keepalive", keepalive, &VanishingPeer, true, {0, 0, 0, 1}},
        {"the cap sheds the newest and serves a whole request", cap, &CrowdAtTheCap, false, {0, 1, 0, 0}},
    };
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        auto run = [&c] {
            TFindings findings;
            TEchoListener listener(c.limits);
            if (!listener.Started) return "  the listener did not start: " + listener.Server.LastError() + "\n";
            c.peers(listener, findings);
            const TListenerFigures& e = c.expected;
            const bool reached = FiguresBecome(listener.Server, [&](const TListenerFigures& f) {
                return f.Held == e.Held && f.Shed == e.Shed && f.TimedOut == e.TimedOut && f.FoundGone == e.FoundGone;
            });
            findings.Check(reached, "figures " + Describe(listener.Server.Figures()) + ", expected " + Describe(e));
            return findings.Text;
        };
        if (!c.privateNetwork) {
            EXPECT_EQ(run(), "") << c.name;
        } else if (auto findings = InPrivateNetwork(run)) {
            EXPECT_EQ(*findings, "") << c.name;
        } else {
            skipped.push_back(c.name);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "no network namespace can be made here for: " << skipped.front();
}

// The counts come as one line at the first peer turned away, then at most one
// line an interval, and the rest when the listener stops: none is lost.
TEST(ListenerBoundsTest, CountsAreReportedAtMostOnceAnInterval) {
    constexpr auto interval = 1500ms;
    std::mutex linesLock;
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    TTCPServer server([](TSocketConnection& connection) { connection.Write(connection.ReadRequest() + '\0'); }, 30s,
                      interval);
    TListenerLimits limits;
    limits.MaxConnections = 1;
    server.SetLimits(limits);
    server.SetReport([&](const std::string& line) {
        std::lock_guard hold(linesLock);
        lines.emplace_back(Clock::now(), line);
    });
    ASSERT_TRUE(server.Start(0)) << server.LastError();
    vt::FileDescriptor holder = Peer(server.Port(), kHalfRequest);
    ASSERT_TRUE(FiguresBecome(server, [](const TListenerFigures& f) { return f.Held == 1; }));
    constexpr int shed = 20;
    const auto began = Clock::now();
    for (int i = 0; i < shed; ++i) {
        vt::FileDescriptor newest = Peer(server.Port(), kHalfRequest);
        EXPECT_TRUE(ClosedByServer(newest, 10s)) << i;
    }
    const auto elapsed = Clock::now() - began;
    server.Stop();

    // "... <n> connections shed; ..." in each line.
    const std::string before = "Listener: since the last count 0 peers closed at the request deadline, 0 found gone "
                               "by keepalive, ";
    long counted = 0;
    for (const auto& [at, line] : lines) {
        ASSERT_TRUE(line.starts_with(before)) << line;
        const std::size_t end = line.find(" connections shed; ", before.size());
        ASSERT_NE(end, std::string::npos) << line;
        counted += std::stol(line.substr(before.size(), end - before.size()));
        EXPECT_TRUE(line.ends_with(" held now (at most 1)")) << line;
    }
    EXPECT_EQ(counted, shed) << "every shed connection is counted once";
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 2 + static_cast<std::size_t>(elapsed / interval)) << "a line per peer";
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)  // the last one may come with the stop
        EXPECT_GE(lines[i].first - lines[i - 1].first, interval - 100ms) << "line " << i;
}

// The core takes the limits from Option.ini and writes the counts to the day's log.
TEST(ListenerBoundsTest, CoreTakesTheLimitsFromOptionIniAndLogsTheCounts) {
    TempFolder folder;
    PrepareProgramFolder(folder.Path());
    WriteFile(folder / "Option.ini", "[SysOption]\r\nRequestTimeoutSeconds=1\r\n");
    fs::path log;
    {
        TPortelloCore core(folder.Path());
        InterfaceMode = DoorlockInterface;
        ASSERT_TRUE(core.TCPServer.Start(0)) << core.TCPServer.LastError();
        log = core.Log.FileName;
        vt::FileDescriptor idle = Peer(core.TCPServer.Port(), kHalfRequest);
        EXPECT_TRUE(ClosedByServer(idle, 20s));
        EXPECT_TRUE(FiguresBecome(core.TCPServer, [](const TListenerFigures& f) { return f.TimedOut == 1; }));
    }
    const std::vector<std::string> texts = LoggedTexts(log);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Listener: since the last count 1 peers closed at the request deadline, 0 found gone by "
                        "keepalive, 0 connections shed; 0 held now (at most 1000)"),
              texts.end());
}

}  // namespace
}  // namespace portello::test
