#include "OwnServer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "store/DoorlockRecordManagerUnit.h"
#include "app/InterfaceModeUnit.h"
#include "app/PortelloCoreUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/OptionUnit.h"
#include "adapters/PortelloUnit.h"
#include "settings/ProgramFolderUnit.h"
#include "settings/SettingsIni.h"
#include "StubEncoder.h"
#include "settings/SysOptionUnit.h"
#include "net/TCPServerUnit.h"
#include "install/installed_data.h"
#include "process/run_program.h"

namespace portello::load {

namespace fs = std::filesystem;

namespace {

// prepare-program-folder: the source tree's when this is the build tree's
// portello-load, else beside the program or in <prefix>/libexec/portello.
fs::path PrepareScript() {
    return vt::HelperProgram(PORTELLO_LOAD_BUILD_DIR, fs::path(PORTELLO_INSTALL_DIR) / "prepare-program-folder.sh",
                             "portello", "prepare-program-folder");
}

// A pipe whose ends close on every path (and in programs the child may start).
void MakePipe(vt::FileDescriptor& readEnd, vt::FileDescriptor& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
}

// The child's life: the core's objects in the start-up order of TPortelloCore,
// except that the log may go to /dev/null; the bound port (or -1) goes up the
// port pipe; it serves until the control pipe closes. Never returns.
[[noreturn]] void ServeInChild(const fs::path& folder, const TServerSettings& settings, int portPipe,
                               int controlPipe) {
    int status = 1;
    try {
        TProgramFiles files{folder};
        TOption option(files.OptionIni());
        option.Load();
        TLogFile log(settings.Log ? files.LogFile(LocalNow()) : fs::path("/dev/null"));
        TSysOption sys(files.OptionIni());
        sys.Load();
        TDoorlockRecordManager store(log);
        store.SetLocation(TStoreLocation::FromSetting(option.RecordStore), files.Database());
        store.SetTimeouts({option.StoreLockTimeout, option.StoreStatementTimeout});
        store.SetOutboxFile(files.Outbox());
        store.Open();
        // The store's retry, as the program's core runs it: a store that went
        // down comes back without a request.
        std::mutex retryLock;
        std::condition_variable retryWake;
        bool retryStop = false;
        std::thread retry([&] {
            std::unique_lock wait(retryLock);
            while (!retryWake.wait_for(wait, std::chrono::seconds(TPortelloCore::OutboxRetrySeconds),
                                       [&] { return retryStop; })) {
                wait.unlock();
                store.RetryOutbox(false);
                wait.lock();
            }
        });
        struct TStopRetry {
            std::mutex& lock;
            std::condition_variable& wake;
            bool& stop;
            std::thread& thread;
            ~TStopRetry() {
                {
                    std::lock_guard guard(lock);
                    stop = true;
                }
                wake.notify_all();
                thread.join();
            }
        } stopRetry{retryLock, retryWake, retryStop, retry};
        TPortello doorlock(option, log, files.EncodeMsgIni(),
                           settings.StubEncoder ? StubEncoderExports() : TVantrelExports{});
        doorlock.OpenPort();
        TServerContext context{sys, log, store, &doorlock};
        InterfaceMode = DoorlockInterface;
        TTCPServer server([&](TSocketConnection& c) { ServeConnection(c, InterfaceMode, context); });
        server.SetLimits(sys.Listener);
        server.SetReport([&log](const std::string& line) { log.WriteLine(line); });
        int bound = server.Start(0) ? server.Port() : -1;
        if (bound < 0) std::cerr << "portello-load: " << server.LastError() << "\n";
        if (::write(portPipe, &bound, sizeof bound) == sizeof bound && bound >= 0) {
            char ignored;
            while (::read(controlPipe, &ignored, 1) > 0 || errno == EINTR) {
            }
            status = 0;
        }
        server.Stop();
        doorlock.ClosePort();
    } catch (const std::exception& error) {
        std::cerr << "portello-load: the server failed: " << error.what() << "\n";
    }
    std::cerr.flush();
    ::_exit(status);
}

}  // namespace

void PrepareProgramFolder(const fs::path& folder, const TServerSettings& settings) {
    const fs::path script = PrepareScript();
    std::error_code error;
    if (!fs::exists(script, error))
        throw std::runtime_error("the installation's script is missing: " + script.string());
    if (int status = vt::RunProgram({script.string(), folder.string()}); status != 0)
        throw std::runtime_error(script.string() + " " + folder.string() + " failed (status " +
                                 std::to_string(status) + ")");
    TSysOption sys(folder / "Option.ini");
    sys.Load();
    sys.UseNativeDoorlockDb = settings.Store;
    sys.SaveDoorlockRecord = settings.Store;
    sys.Save();
    TSettingsIni ini(folder / "Option.ini");
    ini.WriteText("DoorlockOption", "RecordStore", settings.RecordStore);
    for (const auto& [key, value] : settings.SysOptions) ini.WriteText("SysOption", key, value);
}

TOwnServer::TChild::~TChild() {
    Control.Reset();  // the child sees the end of the pipe and stops
    if (Pid <= 0) return;
    int status = 0;
    while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
}

TOwnServer::TOwnServer(const fs::path& folder, const TServerSettings& settings) {
    vt::FileDescriptor portRead, portWrite, controlRead;
    MakePipe(portRead, portWrite);
    MakePipe(controlRead, child_.Control);
    std::fflush(nullptr);  // nothing buffered is written twice
    std::cout.flush();
    child_.Pid = ::fork();
    if (child_.Pid < 0) throw std::runtime_error("cannot start the server: fork failed");
    if (child_.Pid == 0) {
        portRead.Reset();
        child_.Control.Reset();
        ServeInChild(folder, settings, portWrite.Get(), controlRead.Get());
    }
    portWrite.Reset();
    controlRead.Reset();
    ssize_t got;
    while ((got = ::read(portRead.Get(), &port_, sizeof port_)) < 0 && errno == EINTR) {
    }
    if (got != sizeof port_ || port_ < 0) throw std::runtime_error("the server did not start");
}

TOwnServer::~TOwnServer() = default;

}  // namespace portello::load
