// TPortelloCore: Portello's process-wide objects without the window, created in
// the start-up order and destroyed in the reverse order:
//   1 option settings (Option.ini, loaded)      4 record store (its outbox read)
//   2 the day's log                             5 lock adapter (OpenPort called)
//   3 system settings (Option.ini, loaded)      and the listener, not yet started
//                                               (admitting the AllowedClients of Option.ini,
//                                               within its limits, its counts to the log)
// A thread of the core makes the store's first connection and, while the store
// is down or writes wait in its outbox, retries every OutboxRetrySeconds; it
// never holds the request lock, so requests that need no store never wait for
// the database. The same thread deletes the daily logs older than KeepLogDays
// when the day changes (and the core does at start). An outbox that cannot be
// read ends the start with TOutboxUnreadable; a database that cannot be opened
// and an encoder library that cannot be set up are logged, and the program runs
// on.
//
// StopListener (the window calls it as it closes; the destructor too) admits no
// new request, lets those already read finish and be answered (at most
// RequestDrainLimit), then stops the listener. The destructor then ends the
// retry thread, puts rows still held in memory into the outbox, calls the
// adapter's ClosePort and releases the rest.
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

#include "app/RequestGateUnit.h"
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
    // retryEvery: how often the store's retry runs (tests slow it down to retry
    // by hand).
    explicit TPortelloCore(const std::filesystem::path& folder, TClock clock = SystemClock(),
                           TVantrelExports exports = {},
                           std::chrono::milliseconds retryEvery = std::chrono::seconds(OutboxRetrySeconds));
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
    TRequestGate Requests;
    // Told, besides the log, each line of the listener's counts of peers turned
    // away; set before the listener starts (the service writes it to the journal).
    std::function<void(const std::string&)> ListenerReport;
    // The JSON API and the front-desk page, started by StartHttpApi.
    THttpApi HttpApi;

    // Starts the HTTP listener that [HttpApi] of Option.ini asks for and logs the
    // outcome. Answers the line that tells it ("HTTPS API at https://..."), or
    // why there is none; empty when the settings ask for none.
    std::string StartHttpApi();

    // Admits no new request, waits for those read to be answered (at most
    // RequestDrainLimit), stops the listener.
    void StopListener();

    static constexpr int OutboxRetrySeconds = 2;
    // Within the service's stop timeout (portello.service), with room for the
    // retry thread's last bounded wait after it.
    static constexpr std::chrono::milliseconds RequestDrainLimit{20000};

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
    const std::chrono::milliseconds retryEvery_;
    std::thread outboxRetry_;  // last: stopped before anything it uses goes
};

}  // namespace portello
