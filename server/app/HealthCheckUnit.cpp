#include "app/HealthCheckUnit.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "app/ServiceStatusUnit.h"
#include "app/SettingsCheckUnit.h"
#include "journal/journal.h"
#include "settings/LogFileUnit.h"
#include "settings/OptionUnit.h"
#include "store/DoorlockRecordManagerUnit.h"
#include "store/StoreOutbox.h"

namespace portello {

namespace {

class TReport {
public:
    explicit TReport(std::ostream& out) : out_(out) {}
    void Item(const std::string& name, bool well, const std::string& detail) {
        out_ << name << ": " << (well ? "ok" : "FAILED") << (detail.empty() ? "" : ", ")
             << vt::journal::Escape(detail) << "\n";
        failed_ = failed_ || !well;
    }
    void Note(const std::string& name, const std::string& detail) {
        out_ << name << ": " << vt::journal::Escape(detail) << "\n";
    }
    int Status() const { return failed_ ? 1 : 0; }

private:
    std::ostream& out_;
    bool failed_ = false;
};

std::string FigureOf(const TFigures& figures, const std::string& name) {
    for (const auto& [key, value] : figures)
        if (key == name) return value;
    return {};
}

// The outbox file, read as the server reads it at start but changing nothing:
// the rows waiting, the damaged parts it would set aside; the reason when the
// server could not start on it.
struct TOutboxLook {
    std::size_t Rows = 0, Damaged = 0;
    std::string Problem;
};

TOutboxLook LookAtOutbox(const std::filesystem::path& file) {
    try {
        TOutboxScan scan = TStoreOutbox::Peek(file);
        return {scan.Entries.size(), scan.Unreadable.size(), {}};
    } catch (const TOutboxUnreadable& error) {
        return {0, 0, error.what()};
    }
}

}  // namespace

int RunHealthCheck(const std::filesystem::path& folder, const TEnvironment& environment, std::ostream& out,
                   TVantrelExports exports) {
    TReport report(out);
    const TProgramFiles files{folder};
    const std::vector<TSettingsFault> faults = CheckSettings(files, environment);
    if (faults.empty()) report.Item("settings", true, "read from " + files.OptionIni().string());
    for (const TSettingsFault& fault : faults) report.Item("settings", false, fault.what());

    std::optional<TPublishedStatus> server =
        ReadPublishedStatus(folder / TServiceStatus::StatusFileName);
    if (server && !ProcessRuns(server->Pid)) server.reset();
    if (server)
        report.Note("server", "running (pid " + std::to_string(server->Pid) + "), " + FiguresLine(server->Figures));
    else
        report.Note("server", "not running");

    TOption option(files.OptionIni());
    option.Load();
    // The check writes no log: its lines go nowhere.
    TLogFile nowhere("/dev/null");
    {
        TDoorlockRecordManager store(nowhere);
        const TStoreLocation location = TStoreLocation::FromSetting(option.RecordStore);
        store.SetLocation(location, files.Database());
        const std::string where = location.Engine == TStoreLocation::TEngine::Sqlite
                                      ? files.Database().string()
                                      : location.Describe();
        if (store.Open())
            report.Item("record store", true, "opens (" + where + ")");
        else
            report.Item("record store", false, "does not open (" + where + "): " + store.LastError());
    }

    const bool sessionSettings = faults.empty();
    if (server) {
        const std::string encoder = FigureOf(server->Figures, "encoder");
        report.Item("encoder", encoder.starts_with("answers"),
                    encoder.empty() ? "the server says nothing of it" : encoder + " (at the server's last operation)");
    } else if (!sessionSettings) {
        report.Item("encoder", false, "not asked: the settings are at fault");
    } else {
        TPortello doorlock(option, nowhere, files.EncodeMsgIni(), exports);
        const std::string lock = DescribeLockSettings(option.ConfigFilePath);
        if (!doorlock.OpenPort()) {
            report.Item("encoder", false, "the encoder library refuses " + option.ConfigFilePath + ": " +
                                              doorlock.DescribeResult(doorlock.OpenResult));
        } else if (doorlock.ProbeEncoder()) {
            report.Item("encoder", true, "answers (" + lock + ")");
        } else {
            report.Item("encoder", false,
                        "does not answer (" + lock + "): " + doorlock.DescribeResult(doorlock.LastResult));
        }
        doorlock.ClosePort();
    }

    const TOutboxLook outbox = LookAtOutbox(files.Outbox());
    if (!outbox.Problem.empty())
        report.Item("outbox", false, outbox.Problem + " (the server does not start on it)");
    else if (outbox.Rows == 0 && outbox.Damaged == 0)
        report.Item("outbox", true, "no rows waiting");
    else
        report.Item("outbox", false,
                    std::to_string(outbox.Rows) + " rows wait for the record store" +
                        (outbox.Damaged ? ", " + std::to_string(outbox.Damaged) + " damaged parts to set aside" : ""));
    if (server) {
        const std::string held = FigureOf(server->Figures, "rows held in memory");
        if (!held.empty() && held != "0")
            report.Item("rows in memory", false, held + " rows the server holds in memory: its outbox could not take them");
    }
    return report.Status();
}

}  // namespace portello
