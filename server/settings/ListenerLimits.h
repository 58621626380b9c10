// TListenerLimits: what one PMS peer may hold of the listener, from [SysOption]
// in Option.ini. Every connection holds a descriptor and a thread until its
// request has come whole; these bound how long and how many:
//
//   RequestTimeoutSeconds=10     a peer whose request has not come whole (up to
//                                its zero byte) this long after its connection
//                                was taken on is closed without a response; 0: no limit
//   KeepAliveIdleSeconds=30      TCP keepalive on connections waiting for their
//   KeepAliveIntervalSeconds=10  request: after this long without a packet the
//   KeepAliveCount=3             system probes the peer this often, and a peer that
//                                answers none of the probes is taken for gone (a
//                                machine switched off, a cable pulled); Idle 0: off
//   MaxConnections=1000          connections held at once; beyond it the newest
//                                connection is closed at once unless its request
//                                came whole with it (then it is served); 0: no cap
//
// A key that is missing, not a number, or outside its range gives its default.
#pragma once

#include <cstdint>

namespace portello {

class TSettingsIni;

struct TListenerLimits {
    int32_t RequestTimeoutSeconds = 10;
    int32_t KeepAliveIdleSeconds = 30;
    int32_t KeepAliveIntervalSeconds = 10;
    int32_t KeepAliveCount = 3;
    int32_t MaxConnections = 1000;

    // The five keys of [SysOption].
    static TListenerLimits Read(const TSettingsIni& ini);
};

}  // namespace portello
