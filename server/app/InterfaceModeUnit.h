// The interface mode of Portello and what depends on it: the listener's port,
// the window's caption, the memo lines, and the request handler created for each
// connection. This program always runs the door-lock interface (mode 1); the
// police (2) and member-card (3) interfaces have their own handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "protocols/RequestHandlerUnit.h"
#include "protocols/ServerContextUnit.h"

namespace portello {

class TSysOption;
class TSocketConnection;
class TRequestGate;

enum : int32_t { DoorlockInterface = 1, PoliceInterface = 2, MemberInterface = 3 };

// 0 until the main window is about to be created, then DoorlockInterface for good.
extern std::atomic<int32_t> InterfaceMode;

// The listener port of a mode: DoorlockPortNo, PolicePortNo or MemberPortNo.
int32_t ListenerPortNo(int32_t mode, const TSysOption& options);
// The application title and window caption of a mode.
std::string_view InterfaceCaption(int32_t mode);
// The memo line written before the listener starts.
std::string_view ListenerStartedLine(int32_t mode);
// The memo line written after the listener stopped.
constexpr std::string_view ListenerStoppedLine = "接口监听服务器已经停止。";

// The handler for one connection in the given mode; nullptr for a mode other
// than the three.
std::unique_ptr<TRequestHandler> CreateRequestHandler(int32_t mode, TServerContext& context);

// The work of one connection on its own thread: create the handler for the mode,
// read the request up to its zero byte, decode it (bytes that are not UTF-8 give
// the empty text), and call HandleMessage under the request lock; with a gate,
// only when it admits the request and lets it start (the program's stop).
// Failures end the connection silently: the caller closes it afterwards on
// every path.
void ServeConnection(TSocketConnection& connection, int32_t mode, TServerContext& context,
                     TRequestGate* gate = nullptr);

}  // namespace portello
