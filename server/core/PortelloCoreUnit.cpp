#include "PortelloCoreUnit.h"

#include "InterfaceModeUnit.h"
#include "SettingsIni.h"

namespace portello {

TPortelloCore::TPortelloCore(const std::filesystem::path& folder, TClock clock, TVantrelExports exports)
    : Files{std::filesystem::absolute(folder)},
      Option(Files.OptionIni()),
      Log(Files.LogFile(clock()), clock),
      SysOption(Files.OptionIni()),
      Store(Log),
      Doorlock(Option, Log, Files.EncodeMsgIni(), exports),
      Context{SysOption, Log, Store, &Doorlock, clock},
      TCPServer([this](TSocketConnection& connection) { ServeConnection(connection, InterfaceMode, Context); }) {
    if (auto line = UnreadableSettingsLine(Files.OptionIni())) Log.WriteLine(*line);
    Option.Load();
    SysOption.Load();
    TCPServer.SetAllowedClients(TAllowedClients::Load(Files.OptionIni()));
    Store.SetDatabaseFileName(Files.Database());
    Store.Open();
    EncoderSessionOpen = Doorlock.OpenPort();
}

TPortelloCore::~TPortelloCore() {
    TCPServer.Stop();
    Doorlock.ClosePort();
}

}  // namespace portello
