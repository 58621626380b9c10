// TPortelloCore: Portello's process-wide objects without the window, created in
// the start-up order and destroyed in the reverse order:
//   1 option settings (Option.ini, loaded)      4 record store (Client.db, opened)
//   2 the day's log                             5 lock adapter (OpenPort called)
//   3 system settings (Option.ini, loaded)      and the listener, not yet started
//                                               (admitting the AllowedClients of Option.ini,
//                                               within its limits, its counts to the log)
// While the record store's outbox holds writes, a thread of the core writes them
// every OutboxRetrySeconds (under the request lock), even when no request comes;
// the same thread deletes the daily logs older than KeepLogDays when the day
// changes (and the core does at start).
// A database that cannot be opened and an encoder library that cannot be set up
// are logged; the program runs on either way. The destructor stops the listener,
// calls the adapter's ClosePort and releases the rest.
//
// The window layer creates one TPortelloCore, sets InterfaceMode, writes the
// listener's start line, calls TCPServer.Start(ListenerPortNo(...)) and shows
// TCPServer.LastError() when it answers false. The program calls StartHttpApi
// for the HTTPS API and the front-desk page ([HttpApi] of Option.ini).
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "store/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/OptionUnit.h"
#include "adapters/PortelloUnit.h"
#include "settings/ProgramFolderUnit.h"
#include "protocols/ServerContextUnit.h"
#include "settings/SysOptionUnit.h"
#include "net/TCPServerUnit.h"
#include "http/HttpApiUnit.h"

namespace portello {

class TPortelloCore {
public:
    explicit TPortelloCore(const std::filesystem::path& folder, TClock clock = SystemClock(),
                           TVantrelExports exports = {});
    ~TPortelloCore();
    TPortelloCore(const TPortelloCore&) = delete;
    TPortelloCore& operator=(const TPortelloCore&) = delete;

    const TProgramFiles Files;
    TOption Option;
    TLogFile Log;
    TSysOption SysOption;
    TDoorlockRecordManager Store;
    TPortello Doorlock;
    TServerContext Context;
    // Each connection is served in the InterfaceMode of the moment it arrives.
    TTCPServer TCPServer;
    // What the start-up OpenPort answered (logged there with its result text).
    bool EncoderSessionOpen = false;
    // Told, besides the log, each line of the listener's counts of peers turned
    // away; set before the listener starts (the service writes it to the journal).
    std::function<void(const std::string&)> ListenerReport;
    // The JSON API and the front-desk page, started by StartHttpApi.
    THttpApi HttpApi;

    // Starts the HTTP listener that [HttpApi] of Option.ini asks for and logs the
    // outcome. Answers the line that tells it ("HTTPS API at https://..."), or
    // why there is none; empty when the settings ask for none.
    std::string StartHttpApi();

    static constexpr int OutboxRetrySeconds = 5;

private:
    void RetryOutboxPeriodically();
    // Deletes the logs past KeepLogDays, once a day (the retry thread and the
    // constructor call it, never at once).
    void PruneLogs();

    TClock clock_;
    std::chrono::local_days prunedDay_{};

    // A plain condition variable and flag rather than a stop token: the waiting
    // must not allocate or check types, as it may run while the process is out of
    // descriptors or memory.
    std::mutex retryLock_;
    std::condition_variable retryWake_;
    bool retryStop_ = false;
    std::thread outboxRetry_;  // last: stopped before anything it uses goes
};

}  // namespace portello
