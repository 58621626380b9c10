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

// The rows waiting in the outbox file, read without changing it; nothing when
// the file cannot be read.
std::optional<std::size_t> OutboxDepth(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::deque<TOutboxEntry> entries;
    ReadOutboxFrames(bytes, entries);
    return entries.size();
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

    const std::optional<std::size_t> depth = OutboxDepth(files.Outbox());
    if (!depth)
        report.Item("outbox", false, files.Outbox().string() + " cannot be read");
    else if (*depth == 0)
        report.Item("outbox", true, "no rows waiting");
    else
        report.Item("outbox", false, std::to_string(*depth) + " rows wait for the record store");
    return report.Status();
}

}  // namespace portello
