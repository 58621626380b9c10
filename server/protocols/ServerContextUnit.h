// The process-wide objects that the request handlers work with, handed to them by
// reference so that tests can drive a handler directly with their own objects
// (a fake lock adapter, a settable clock) and no socket.
#pragma once

#include <mutex>

#include "values/LocalDateTime.h"

namespace portello {

class TSysOption;
class TLogFile;
class TDoorlockRecordManager;
class TBaseDoorlock;
class TBaseMember;
class TBasePolice;

struct TServerContext {
    TSysOption& SysOption;
    TLogFile& Log;
    TDoorlockRecordManager& Store;
    TBaseDoorlock* Doorlock = nullptr;  // the lock adapter; when empty every card operation fails
    TClock Clock = SystemClock();       // "now" of the handlers
    // The member-card and police adapters (interface modes 3 and 2): this program
    // has none, so they stay empty and every use checks them first.
    TBaseMember* Member = nullptr;
    TBasePolice* Police = nullptr;
};

// The request lock: held by a connection thread for the whole of HandleMessage and
// by the door-lock test dialog around each card or database operation, so the
// encoder library and the record store are never entered twice at once.
std::mutex& RequestLock();

}  // namespace portello
