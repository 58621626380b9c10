#include "app/PortelloCoreUnit.h"

#include "app/InterfaceModeUnit.h"
#include "settings/LogRetentionUnit.h"
#include "settings/SettingsIni.h"

namespace portello {

TPortelloCore::TPortelloCore(const std::filesystem::path& folder, TClock clock, TVantrelExports exports,
                             std::chrono::milliseconds retryEvery)
    : Files{std::filesystem::absolute(folder)},
      Option(Files.OptionIni()),
      Log(Files.LogFile(clock()), clock),
      SysOption(Files.OptionIni()),
      Store(Log),
      Doorlock(Option, Log, Files.EncodeMsgIni(), exports),
      Context{SysOption, Log, Store, &Doorlock, clock},
      TCPServer([this](TSocketConnection& connection) {
          ServeConnection(connection, InterfaceMode, Context, &Requests);
      }),
      HttpApi(Context, Files.ApiTokens(), [this] { return EncoderSessionOpen; }),
      clock_(clock),
      retryEvery_(retryEvery) {
    if (auto line = UnreadableSettingsLine(Files.OptionIni())) Log.WriteLine(*line);
    Option.Load();
    SysOption.Load();
    PruneLogs();
    TCPServer.SetAllowedClients(TAllowedClients::Load(Files.OptionIni()));
    TCPServer.SetLimits(SysOption.Listener);
    TCPServer.SetReport([this](const std::string& line) {
        Log.WriteLine(line);
        if (ListenerReport) ListenerReport(line);
    });
    Store.SetLocation(TStoreLocation::FromSetting(Option.RecordStore), Files.Database());
    Store.SetTimeouts({Option.StoreLockTimeout, Option.StoreStatementTimeout});
    Store.SetOutboxFile(Files.Outbox());  // TOutboxUnreadable ends the start here
    EncoderSessionOpen = Doorlock.OpenPort();
    // The store is reached from here on, on a thread of its own: the listener
    // does not wait for a database that is slow to answer.
    outboxRetry_ = std::thread([this] { RetryOutboxPeriodically(); });
}

void TPortelloCore::RetryOutboxPeriodically() {
    // The first connection at once, its failure logged; then quietly.
    Store.RetryOutbox(true);
    std::unique_lock wait(retryLock_);
    for (;;) {
        if (retryWake_.wait_for(wait, retryEvery_, [this] { return retryStop_; })) return;
        wait.unlock();
        PruneLogs();               // at most once a day
        Store.RetryOutbox(false);  // nothing to do when the store is up and nothing waits
        wait.lock();
    }
}

std::string TPortelloCore::StartHttpApi() {
    THttpApiSettings settings = THttpApiSettings::Load(Files.OptionIni());
    if (!settings.Enabled()) return "";
    std::string line = HttpApi.Start(settings, TAllowedClients::Load(Files.OptionIni()))
                           ? (HttpApi.Address().starts_with("https") ? "HTTPS API at " : "HTTP API at ") + HttpApi.Address()
                           : "no HTTP API: " + HttpApi.LastError();
    Log.WriteLine(line);
    return line;
}

void TPortelloCore::PruneLogs() {
    const TDateTime now = clock_();
    const auto today = std::chrono::floor<std::chrono::days>(now);
    if (today == prunedDay_) return;
    prunedDay_ = today;
    PruneDailyLogs(Files.Folder, now, Option.KeepLogDays, Log.FileName);
}

void TPortelloCore::StopListener() {
    Requests.Drain(RequestDrainLimit);
    // The HTTP listener ends its connections' requests before it returns.
    HttpApi.Stop();
    TCPServer.Stop();
}

TPortelloCore::~TPortelloCore() {
    StopListener();
    {
        std::lock_guard stop(retryLock_);
        retryStop_ = true;
    }
    Store.StopRetrying();
    retryWake_.notify_all();
    if (outboxRetry_.joinable()) outboxRetry_.join();
    Store.Flush();
    Doorlock.ClosePort();
}

}  // namespace portello
