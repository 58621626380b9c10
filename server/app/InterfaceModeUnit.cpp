#include "app/InterfaceModeUnit.h"

#include "app/RequestGateUnit.h"

#include "values/Conversions.h"
#include "protocols/DoorlockMessageHandlerUnit.h"
#include "protocols/MemberMessageHandlerUnit.h"
#include "protocols/PoliceMessageHandlerUnit.h"
#include "settings/SysOptionUnit.h"
#include "net/TCPServerUnit.h"

namespace portello {

std::atomic<int32_t> InterfaceMode{0};

std::mutex& RequestLock() {
    static std::mutex lock;
    return lock;
}

int32_t ListenerPortNo(int32_t mode, const TSysOption& options) {
    switch (mode) {
        case PoliceInterface: return options.PolicePortNo;
        case MemberInterface: return options.MemberPortNo;
        default: return options.DoorlockPortNo;
    }
}

std::string_view InterfaceCaption(int32_t mode) {
    switch (mode) {
        case PoliceInterface: return "BrivantOrvex公安接口";
        case MemberInterface: return "BrivantOrvex会员卡接口";
        default: return "BrivantOrvex门锁接口";
    }
}

std::string_view ListenerStartedLine(int32_t mode) {
    switch (mode) {
        case PoliceInterface: return "公安接口监听服务器已经启动...";
        case MemberInterface: return "会员卡接口监听服务器已经启动...";
        default: return "门锁接口监听服务器已经启动...";
    }
}

std::unique_ptr<TRequestHandler> CreateRequestHandler(int32_t mode, TServerContext& context) {
    switch (mode) {
        case DoorlockInterface: return std::make_unique<TDoorlockMessageHandler>(context);
        case PoliceInterface: return std::make_unique<TPoliceMessageHandler>(context);
        case MemberInterface: return std::make_unique<TMemberMessageHandler>(context);
        default: return nullptr;
    }
}

void ServeConnection(TSocketConnection& connection, int32_t mode, TServerContext& context, TRequestGate* gate) {
    std::unique_ptr<TRequestHandler> handler = CreateRequestHandler(mode, context);
    if (!handler) return;
    std::string request = connection.ReadRequest();
    if (!IsWellFormedUtf8(request)) request.clear();
    if (gate && !gate->Admit()) return;
    struct TDone {
        TRequestGate* gate;
        ~TDone() {
            if (gate) gate->Done();
        }
    } done{gate};
    std::lock_guard guard(RequestLock());
    if (gate && !gate->MayStart()) return;
    handler->HandleMessage(connection, request);
}

}  // namespace portello
