// The bare baseline of portello-load --baseline: what an IssueCard costs at the
// least, measured the same way as Portello. Per request: one TCP round trip to a
// trivial server of the tool (connect, the request up to its zero byte, the same
// bytes back, close) that, before it answers, makes the store writes Portello
// makes for a new card — the room's time and the issue row, one transaction
// through the same store class on the same kind of store — and one line through
// the log class. Like Portello, it answers only once the writes are durable.
// The store writes and the log line are made under one lock, as Portello makes
// them under its request lock.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "store/DoorlockRecordManagerUnit.h"
#include "posix/file_descriptor.h"
#include "settings/LogFileUnit.h"

namespace portello::load {

// Answers each connection with the bytes it sent, up to and with the zero byte
// (at most 16384 before it), on a free port of 127.0.0.1, one connection at a time.
// The work, when given, runs on the request (without its zero byte) before the
// answer; when it answers false the answer is the zero byte alone.
class TEchoServer {
public:
    using TWork = std::function<bool(const std::string& request)>;
    explicit TEchoServer(TWork work = {});  // listening; throws std::runtime_error when it cannot
    ~TEchoServer();
    TEchoServer(const TEchoServer&) = delete;
    TEchoServer& operator=(const TEchoServer&) = delete;
    int Port() const { return port_; }

private:
    void Serve();
    TWork work_;
    vt::FileDescriptor listener_;
    int port_ = -1;
    std::thread thread_;
};

class TBaselineStore {
public:
    // folder: prepared by PrepareProgramFolder (Client.db from the schema);
    // recordStore: the RecordStore setting; log false sends the line to /dev/null.
    TBaselineStore(const std::filesystem::path& folder, const std::string& recordStore, bool log);

    // The store writes and the log line of a new card for this room (building and
    // floor codes included in roomKey). Answers whether the store took the writes.
    bool IssueWrites(const std::string& roomKey, const std::string& registerId, const std::string& guestName);
    // The same for an IssueCard request's text: its register id, room (building,
    // floor and room codes) and guest name.
    bool IssueWritesFor(const std::string& request);

private:
    std::mutex lock_;
    TLogFile log_;
    TDoorlockRecordManager store_;
};

}  // namespace portello::load
