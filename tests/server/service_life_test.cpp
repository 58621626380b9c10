// The running service's upkeep: the watchdog fed from the listener's own turns
// (and reaching the service manager's socket), today's counts starting again at
// midnight, and the daily logs older than KeepLogDays deleted.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <thread>

#include "app/WatchdogUnit.h"
#include "net/TCPServerUnit.h"
#include "settings/LogRetentionUnit.h"
#include "values/DailyCountUnit.h"
#include "ServerTestSupport.h"
#include "posix/file_descriptor.h"

namespace portello::test {
namespace {

using namespace std::chrono_literals;

// Waits (bounded: this proves nothing hangs, not how fast it is) until done().
bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
}

TEST(ServiceLifeTest, AnIdleListenerTurnsForItsHook) {
    std::atomic<int> turns{0};
    TTCPServer server([](TSocketConnection&) {});
    server.SetTurnHook([&] { ++turns; }, 20ms);
    ASSERT_TRUE(server.Start(0)) << server.LastError();
    EXPECT_TRUE(Eventually([&] { return turns >= 5; })) << turns;
    server.Stop();
    const int stopped = turns;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(turns, stopped);  // no turns once stopped
}

TEST(ServiceLifeTest, TheWatchdogReachesTheServiceManagersSocket) {
    // The manager's side: a datagram socket named in NOTIFY_SOCKET.
    TempFolder folder;
    const fs::path socketPath = folder / "notify";
    vt::FileDescriptor manager(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(manager.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    ::setenv("WATCHDOG_USEC", "30000000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    TWatchdog watchdog;
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
    ASSERT_TRUE(watchdog.Active());
    EXPECT_EQ(watchdog.TurnInterval(), 10s);
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    watchdog.Alive();
    watchdog.Alive();  // within the second: not sent again
    ::unsetenv("NOTIFY_SOCKET");
    char message[64] = {};
    ASSERT_GT(::recv(manager.Get(), message, sizeof message - 1, MSG_DONTWAIT), 0);
    EXPECT_STREQ(message, "WATCHDOG=1");
    EXPECT_EQ(watchdog.Sent(), 1);
    // Without a manager that asks, nothing is sent.
    TWatchdog none;
    EXPECT_FALSE(none.Active());
}

TEST(ServiceLifeTest, TodaysCountStartsAgainAtMidnight) {
    FakeClock clock;
    clock.Now = At(2026, 12, 15, 23, 59, 0);
    TDailyCount count(clock.Clock());
    count.Add();
    count.Add();
    EXPECT_EQ(count.Today(), 2);
    clock.Now = At(2026, 12, 16, 0, 0, 1);
    EXPECT_EQ(count.Today(), 0);
    count.Add();
    EXPECT_EQ(count.Today(), 1);
}

TEST(ServiceLifeTest, LogsOlderThanTheDaysKeptGoTheOneInUseStays) {
    TempFolder folder;
    for (const char* name : {"20261215.LOG", "20261214.LOG", "20261116.LOG", "20261115.LOG", "20260101.LOG",
                             "20261301.LOG", "notes.LOG", "20261101.log", "Client.db"})
        WriteFile(folder / name, "x");
    const TDateTime today = At(2026, 12, 15, 0, 5);
    // 30 days: 16 November to 15 December; the log in use (1 January) stays.
    auto deleted = PruneDailyLogs(folder.Path(), today, 30, folder / "20260101.LOG");
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, std::vector<fs::path>{folder / "20261115.LOG"});
    for (const char* kept : {"20261215.LOG", "20261214.LOG", "20261116.LOG", "20260101.LOG", "20261301.LOG",
                             "notes.LOG", "20261101.log", "Client.db"})
        EXPECT_TRUE(fs::exists(folder / kept)) << kept;
    // 0 keeps every log.
    EXPECT_TRUE(PruneDailyLogs(folder.Path(), At(2030, 1, 1, 0, 0), 0, {}).empty());
    EXPECT_EQ(PruneDailyLogs(folder.Path(), today, 1, {}).size(), 3u);  // all but today's (and the others)
}

}  // namespace
}  // namespace portello::test
