#include "app/StartLinesUnit.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "app/InterfaceModeUnit.h"
#include "app/SettingsCheckUnit.h"
#include "backend/backend_setting.h"

namespace portello {

using vt::journal::Priority;

std::vector<TStartLine> StartLines(TPortelloCore& core, const TEnvironment& environment) {
    std::vector<TStartLine> lines;
    const std::string& zarimo = core.Option.ConfigFilePath;
    lines.push_back({Priority::Info, "settings read from " + core.Files.OptionIni().string() +
                                         "; lock system settings " + zarimo + " (" + DescribeLockSettings(zarimo) +
                                         ")"});
    const vt::dev::BackendChoice backend = vt::dev::ReadBackendChoice(
        environment(vt::dev::kBackendVariable), DevicesFileIn(environment));
    lines.push_back({backend.kind ? Priority::Info : Priority::Error, vt::dev::DescribeBackend(backend)});

    if (!core.EncoderSessionOpen) {
        lines.push_back({Priority::Error, "no encoder session: " + core.Doorlock.DescribeResult(core.Doorlock.OpenResult)});
    } else if (core.Doorlock.ProbeEncoder()) {
        lines.push_back({Priority::Info, "the encoder answers"});
    } else {
        lines.push_back({Priority::Warning, "the encoder does not answer: " +
                                                core.Doorlock.DescribeResult(core.Doorlock.LastResult) +
                                                "; card requests fail until it does"});
    }

    const std::string store = core.Store.Location.Engine == TStoreLocation::TEngine::Sqlite
                                  ? core.Store.DatabaseFileName.string()
                                  : core.Store.Location.Describe();
    // The store's first connection is made on a thread of its own: the listener
    // does not wait for it.
    if (core.Store.IsOpen())
        lines.push_back({Priority::Info, "record store " + store + " open"});
    else if (core.Store.Down())
        lines.push_back({Priority::Warning, "record store " + store + " unreachable (" + core.Store.LastError() +
                                                "): rows wait in " + core.Files.Outbox().string() +
                                                " until it answers"});
    else
        lines.push_back({Priority::Info, "record store " + store + ": connecting"});
    if (std::size_t waiting = core.Store.PendingWrites(); waiting > 0)
        lines.push_back({Priority::Warning, std::to_string(waiting) + " rows wait in " + core.Files.Outbox().string()});

    lines.push_back({Priority::Info, "requests taken from " +
                                         TAllowedClients::Load(core.Files.OptionIni().string()).Describe()});
    for (std::string& warning : SettingsWarnings(core.Files, environment))
        lines.push_back({Priority::Warning, std::move(warning)});
    return lines;
}

std::optional<TSettingsFault> EncoderSessionFault(const TPortelloCore& core) {
    if (core.EncoderSessionOpen) return std::nullopt;
    return TSettingsFault(core.Option.ConfigFilePath, "",
                          "is refused by the encoder library: " + core.Doorlock.DescribeResult(core.Doorlock.OpenResult));
}

std::string EncoderFigure(const TPortello& doorlock) {
    const int32_t result = doorlock.LastResult;
    if (result == 0) return "not asked yet";
    if (TPortello::EncoderMissing(result)) return "does not answer: " + doorlock.DescribeResult(result);
    return "answers";
}

void AddCoreFigures(TServiceStatus& status, TPortelloCore& core) {
    status.Add("cards issued today", [&core] { return std::to_string(core.Doorlock.CardsIssued.Today()); });
    status.Add("failures today", [&core] { return std::to_string(core.Doorlock.CardFailures.Today()); });
    // The store's figures are read without waiting for an operation under way.
    status.Add("outbox", [&core] { return std::to_string(core.Store.PendingWrites()); });
    status.Add("rows held in memory", [&core] { return std::to_string(core.Store.HeldInMemory()); });
    status.Add("record store", [&core] { return std::string(core.Store.Down() ? "down" : "up"); });
    status.Add("encoder", [&core] { return EncoderFigure(core.Doorlock); });
    // The listener's connections open now, and those closed unserved since it started.
    status.Add("connections held", [&core] { return std::to_string(core.TCPServer.Figures().Held); });
    status.Add("connections shed", [&core] { return std::to_string(core.TCPServer.Figures().Shed); });
}

}  // namespace portello
