#include "OwnServer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "store/DoorlockRecordManagerUnit.h"
#include "app/InterfaceModeUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/OptionUnit.h"
#include "adapters/PortelloUnit.h"
#include "settings/ProgramFolderUnit.h"
#include "settings/SettingsIni.h"
#include "StubEncoder.h"
#include "settings/SysOptionUnit.h"
#include "net/TCPServerUnit.h"
#include "http/HttpApiUnit.h"
#include "settings/ApiTokensUnit.h"
#include "settings/HttpApiSettingsUnit.h"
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
// except that the log may go to /dev/null; the bound ports (or -1) go up the
// port pipe, the XML listener's and the JSON API's; it serves until the control
// pipe closes. Never returns.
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
        store.SetOutboxFile(files.Outbox());
        store.Open();
        TPortello doorlock(option, log, files.EncodeMsgIni(),
                           settings.StubEncoder ? StubEncoderExports() : TVantrelExports{});
        doorlock.OpenPort();
        TServerContext context{sys, log, store, &doorlock};
        InterfaceMode = DoorlockInterface;
        TTCPServer server([&](TSocketConnection& c) { ServeConnection(c, InterfaceMode, context); });
        server.SetLimits(sys.Listener);
        server.SetReport([&log](const std::string& line) { log.WriteLine(line); });
        THttpApi api(context, files.ApiTokens(), [] { return true; });
        int bound[2] = {server.Start(0) ? server.Port() : -1, -1};
        if (bound[0] < 0) std::cerr << "portello-load: " << server.LastError() << "\n";
        if (settings.Api) {
            THttpApiSettings http = THttpApiSettings::Load(files.OptionIni());
            http.Port = 0;
            bound[1] = api.Start(http, {}) ? api.Port() : -1;
            if (bound[1] < 0) std::cerr << "portello-load: " << api.LastError() << "\n";
        }
        if (::write(portPipe, bound, sizeof bound) == sizeof bound && bound[0] >= 0 && (!settings.Api || bound[1] >= 0)) {
            char ignored;
            while (::read(controlPipe, &ignored, 1) > 0 || errno == EINTR) {
            }
            status = 0;
        }
        api.Stop();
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

std::string PrepareApi(const fs::path& folder) {
    int status = vt::RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                                 "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (folder / "api.key").string(),
                                 "-out", (folder / "api.crt").string()});
    if (status != 0) throw std::runtime_error("openssl could not make a certificate for the API");
    TSettingsIni ini(folder / "Option.ini");
    ini.WriteText("HttpApi", "Address", "127.0.0.1");
    ini.WriteText("HttpApi", "Certificate", "api.crt");
    ini.WriteText("HttpApi", "PrivateKey", "api.key");
    return TApiTokenFile(folder / TProgramFiles::ApiTokensName).Add("load", TApiRole::Pms, "2026-01-01T00:00:00");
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
    int ports[2] = {-1, -1};
    ssize_t got;
    while ((got = ::read(portRead.Get(), ports, sizeof ports)) < 0 && errno == EINTR) {
    }
    port_ = ports[0];
    apiPort_ = ports[1];
    if (got != sizeof ports || port_ < 0 || (settings.Api && apiPort_ < 0))
        throw std::runtime_error("the server did not start");
}

TOwnServer::~TOwnServer() = default;

}  // namespace portello::load
