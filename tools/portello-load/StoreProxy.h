// TStoreProxy: a TCP proxy between Portello and its database server that can be
// made silent, the way a server looks whose host drops every packet: while
// silent it takes connections and keeps them open but passes nothing on, in
// either direction, and answers nothing. The load tool measures a desk whose
// store went silent through it; the tests make the store silent with it.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "posix/file_descriptor.h"

namespace portello::load {

class TStoreProxy {
public:
    // Listens on 127.0.0.1 at a free port and passes connections on to the
    // server at host:port. Throws std::runtime_error when it cannot listen.
    TStoreProxy(std::string host, int port);
    ~TStoreProxy();
    TStoreProxy(const TStoreProxy&) = delete;
    TStoreProxy& operator=(const TStoreProxy&) = delete;

    int Port() const { return port_; }
    // Silent: nothing is passed on from now on; connections taken meanwhile are
    // held, never answered. Speaking again: the connections held so far are
    // closed (as a server's host that comes back has forgotten them), new ones
    // are passed on.
    void SetSilent(bool silent);
    // Connections taken while silent and still held open by their client.
    std::size_t HeldConnections() const;

private:
    struct TPair {
        vt::FileDescriptor client, server;  // server empty: held while silent
    };
    void Run();
    void Wake();

    std::string host_;
    int serverPort_;
    int port_ = 0;
    vt::FileDescriptor listener_, wake_;
    mutable std::mutex lock_;
    std::vector<TPair> pairs_;
    bool silent_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace portello::load
