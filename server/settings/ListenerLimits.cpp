#include "settings/ListenerLimits.h"

#include "settings/SettingsIni.h"

namespace portello {

namespace {

// The key's value when it lies within [lowest, highest], else the default. The
// keepalive ranges are those the system accepts (TCP_KEEPIDLE and TCP_KEEPINTVL
// up to 32767 s, TCP_KEEPCNT up to 127).
int32_t ReadWithin(const TSettingsIni& ini, std::string_view key, int32_t defaultValue, int32_t lowest,
                   int32_t highest) {
    const int32_t value = ini.ReadInteger("SysOption", key, defaultValue);
    return value >= lowest && value <= highest ? value : defaultValue;
}

}  // namespace

TListenerLimits TListenerLimits::Read(const TSettingsIni& ini) {
    const TListenerLimits defaults;
    TListenerLimits limits;
    limits.RequestTimeoutSeconds = ReadWithin(ini, "RequestTimeoutSeconds", defaults.RequestTimeoutSeconds, 0, 86400);
    limits.KeepAliveIdleSeconds = ReadWithin(ini, "KeepAliveIdleSeconds", defaults.KeepAliveIdleSeconds, 0, 32767);
    limits.KeepAliveIntervalSeconds =
        ReadWithin(ini, "KeepAliveIntervalSeconds", defaults.KeepAliveIntervalSeconds, 1, 32767);
    limits.KeepAliveCount = ReadWithin(ini, "KeepAliveCount", defaults.KeepAliveCount, 1, 127);
    limits.MaxConnections = ReadWithin(ini, "MaxConnections", defaults.MaxConnections, 0, INT32_MAX);
    return limits;
}

}  // namespace portello
