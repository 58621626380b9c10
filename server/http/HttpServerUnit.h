// THttpServer: Portello's HTTP listener, for the JSON API and the front-desk
// page. HTTPS with the certificate and key of the settings, or plain HTTP on a
// loopback address only; HTTP/1.1 with kept-alive connections; each connection
// on a thread of its own, so a request may wait for the request lock as the XML
// listener's do. Peers outside AllowedClients are closed at once, before TLS.
//
// libmicrohttpd (GNU) does the HTTP and, through GnuTLS, the TLS (loaded at the
// first start, http/MicroHttpdLibrary.h): it needs no
// event loop (the core runs in tests and tools without one), serves a thread per
// connection, admits or refuses a peer by its address before a byte is read, and
// bounds what a request may hold in memory. (Qt's HTTP server of Debian 12, 6.4,
// runs its handlers on an event loop thread and limits no request body.)
//
// What the listener itself refuses, before the handler sees a request: a body
// over MaxBodyBytes (413 when Content-Length says so, the connection closed when
// a chunked body grows past it), headers over 32 KiB (431, libmicrohttpd), a
// connection idle for IdleSeconds (closed).
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "net/AllowedClients.h"
#include "protocols/HttpMessageUnit.h"

struct MHD_Daemon;

namespace portello {

struct TMicroHttpd;

class THttpServer {
public:
    using THandler = std::function<THttpResponse(const THttpRequest&)>;

    static constexpr std::size_t MaxBodyBytes = 16384;
    static constexpr unsigned IdleSeconds = 30;
    static constexpr unsigned MaxConnections = 256;
    static constexpr unsigned MaxConnectionsPerClient = 64;

    struct TOptions {
        std::string Address = "127.0.0.1";  // IPv4; "0.0.0.0" for every address
        int Port = 0;                        // 0: a free port
        std::string CertificatePem;          // both empty: plain HTTP (loopback only)
        std::string PrivateKeyPem;
        TAllowedClients Allowed;
    };

    explicit THttpServer(THandler handler) : handler_(std::move(handler)) {}
    ~THttpServer() { Stop(); }
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // Binds and starts serving; false, with the reason in LastError(), when the
    // address or port cannot be taken, plain HTTP is asked for on an address
    // that is not loopback, TLS cannot be set up with the PEM texts given, or
    // the HTTP library cannot be loaded.
    bool Start(const TOptions& options);
    // Stops accepting and waits until the open connections are closed.
    void Stop();

    bool Active() const { return daemon_ != nullptr; }
    bool Tls() const { return tls_; }
    int Port() const { return port_; }
    std::string LastError() const;

    // Used by the libmicrohttpd callbacks.
    struct TPending;
    const TMicroHttpd& Library() const { return *library_; }
    THttpResponse Handle(const THttpRequest& request) { return handler_(request); }
    bool Admits(const in_addr& address) const { return options_.Allowed.Admits(address); }

private:
    THandler handler_;
    TOptions options_;
    const TMicroHttpd* library_ = nullptr;  // loaded by the first Start
    MHD_Daemon* daemon_ = nullptr;
    bool tls_ = false;
    int port_ = 0;
    mutable std::mutex lock_;
    std::string lastError_;
};

// Whether an IPv4 address text names a loopback address (127.0.0.0/8).
bool IsLoopbackAddress(const std::string& address);

}  // namespace portello
