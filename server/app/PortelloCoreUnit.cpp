#include "app/PortelloCoreUnit.h"

#include "app/InterfaceModeUnit.h"
#include "settings/LogRetentionUnit.h"
#include "settings/SettingsIni.h"

namespace portello {

TPortelloCore::TPortelloCore(const std::filesystem::path& folder, TClock clock, TVantrelExports exports)
    : Files{std::filesystem::absolute(folder)},
      Option(Files.OptionIni()),
      Log(Files.LogFile(clock()), clock),
      SysOption(Files.OptionIni()),
      Store(Log),
      Doorlock(Option, Log, Files.EncodeMsgIni(), exports),
      Context{SysOption, Log, Store, &Doorlock, clock},
      TCPServer([this](TSocketConnection& connection) { ServeConnection(connection, InterfaceMode, Context); }),
      HttpApi(Context, Files.ApiTokens(), [this] { return EncoderSessionOpen; }),
      clock_(clock) {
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
    Store.SetOutboxFile(Files.Outbox());
    Store.Open();
    EncoderSessionOpen = Doorlock.OpenPort();
    outboxRetry_ = std::thread([this] { RetryOutboxPeriodically(); });
}

void TPortelloCore::RetryOutboxPeriodically() {
    std::unique_lock wait(retryLock_);
    for (;;) {
        if (retryWake_.wait_for(wait, std::chrono::seconds(OutboxRetrySeconds), [this] { return retryStop_; })) return;
        PruneLogs();  // at most once a day
        std::lock_guard request(RequestLock());
        // Quiet: during an outage the requests log the failure, not the timer.
        Store.RetryOutbox(false);  // nothing to do when the outbox is empty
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

TPortelloCore::~TPortelloCore() {
    {
        std::lock_guard stop(retryLock_);
        retryStop_ = true;
    }
    retryWake_.notify_all();
    if (outboxRetry_.joinable()) outboxRetry_.join();
    HttpApi.Stop();
    TCPServer.Stop();
    Doorlock.ClosePort();
}

}  // namespace portello
