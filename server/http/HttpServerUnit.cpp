#include "http/HttpServerUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "http/MicroHttpdLibrary.h"
#include "posix/file_descriptor.h"

namespace portello {

namespace {

// TLS 1.2 and 1.3 only, GnuTLS's usual choice of ciphers within them.
constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

MHD_Result AddHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<THttpRequest*>(cls)->Headers.emplace_back(Lower(key), value ? value : "");
    return MHD_YES;
}

// Query arguments arrive as sent (the unescaping below is switched off) and are
// decoded here; one that does not decode is dropped, and the route then finds
// it missing.
MHD_Result AddQueryArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto name = PercentDecode(key, true);
    auto text = PercentDecode(value ? value : "", true);
    if (name && text) static_cast<THttpRequest*>(cls)->Query.emplace_back(std::move(*name), std::move(*text));
    return MHD_YES;
}

// The path is kept as sent: the routes decode each segment after splitting it
// at '/', so that an escaped '/' inside a room key stays part of the key.
size_t KeepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

MHD_Result Admit(void* cls, const sockaddr* address, socklen_t length) {
    if (address->sa_family != AF_INET || length < static_cast<socklen_t>(sizeof(sockaddr_in))) return MHD_NO;
    return static_cast<THttpServer*>(cls)->Admits(reinterpret_cast<const sockaddr_in*>(address)->sin_addr) ? MHD_YES
                                                                                                            : MHD_NO;
}

MHD_Result Queue(const TMicroHttpd& mhd, MHD_Connection* connection, const THttpResponse& answer) {
    MHD_Response* response = mhd.CreateResponseFromBuffer(answer.Body.size(), const_cast<char*>(answer.Body.data()),
                                                          MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    if (!answer.ContentType.empty()) mhd.AddResponseHeader(response, "Content-Type", answer.ContentType.c_str());
    for (const auto& [name, value] : answer.Headers) mhd.AddResponseHeader(response, name.c_str(), value.c_str());
    MHD_Result queued = mhd.QueueResponse(connection, static_cast<unsigned>(answer.Status), response);
    mhd.DestroyResponse(response);
    return queued;
}

std::optional<unsigned long long> ContentLength(const THttpRequest& request) {
    auto text = request.Header("content-length");
    if (!text || text->empty() || text->size() > 18 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(*text);
}

}  // namespace

struct THttpServer::TPending {
    THttpRequest Request;
};

namespace {

MHD_Result Serve(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                 const char* uploadData, size_t* uploadSize, void** requestContext) {
    auto* server = static_cast<THttpServer*>(cls);
    const TMicroHttpd& mhd = server->Library();
    auto* pending = static_cast<THttpServer::TPending*>(*requestContext);
    if (!pending) {
        // The headers have come: a new request.
        pending = new THttpServer::TPending;
        *requestContext = pending;
        THttpRequest& request = pending->Request;
        request.Method = method;
        request.Path = url;
        mhd.GetConnectionValues(connection, MHD_HEADER_KIND, AddHeader, &request);
        mhd.GetConnectionValues(connection, MHD_GET_ARGUMENT_KIND, AddQueryArgument, &request);
        if (const MHD_ConnectionInfo* info = mhd.GetConnectionInfo(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            info && info->client_addr && info->client_addr->sa_family == AF_INET)
            request.Client = reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr;
        if (auto length = ContentLength(request); length && *length > THttpServer::MaxBodyBytes) {
            // Answered before the body is read; the connection closes after it.
            request.BodyTooLarge = true;
            return Queue(mhd, connection, server->Handle(request));
        }
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        if (pending->Request.Body.size() + *uploadSize > THttpServer::MaxBodyBytes)
            return MHD_NO;  // a chunked body past the limit: the connection is closed
        pending->Request.Body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    THttpResponse answer;
    try {
        answer = server->Handle(pending->Request);
    } catch (const std::exception&) {
        answer = {500, "text/plain; charset=utf-8", "internal error\n", {}};
    }
    return Queue(mhd, connection, answer);
}

void Completed(void*, MHD_Connection*, void** requestContext, MHD_RequestTerminationCode) {
    delete static_cast<THttpServer::TPending*>(*requestContext);
    *requestContext = nullptr;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

std::string THttpServer::LastError() const {
    std::lock_guard guard(lock_);
    return lastError_;
}

bool THttpServer::Start(const TOptions& options) {
    Stop();
    std::lock_guard guard(lock_);
    lastError_.clear();
    options_ = options;
    auto fail = [&](const std::string& why) {
        lastError_ = why;
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options.Port));
    if (options.Port < 0 || options.Port > 65535) return fail("HTTP port " + std::to_string(options.Port) + " is not a port number");
    if (::inet_pton(AF_INET, options.Address.c_str(), &address.sin_addr) != 1)
        return fail("HTTP address \"" + options.Address + "\" is not an IPv4 address");
    const bool tls = !options.CertificatePem.empty() || !options.PrivateKeyPem.empty();
    if (tls && (options.CertificatePem.empty() || options.PrivateKeyPem.empty()))
        return fail("HTTPS needs both a certificate and its private key");
    if (!tls && !IsLoopbackAddress(options.Address))
        return fail("plain HTTP is served on a loopback address only (" + options.Address +
                    "): set Certificate and PrivateKey for HTTPS");
    std::string why;
    if (!library_ && !(library_ = LoadMicroHttpd(why))) return fail("cannot load the HTTP library: " + why);
    if (tls && !library_->IsFeatureSupported(MHD_FEATURE_TLS)) return fail("this libmicrohttpd has no TLS");

    // The socket is bound here rather than by the library, so that a port in use
    // is reported with its reason.
    vt::FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.IsOpen()) return fail(std::string("cannot create the HTTP socket: ") + std::strerror(errno));
    int yes = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const std::string where = options.Address + ":" + std::to_string(options.Port);
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), SOMAXCONN) != 0)
        return fail("cannot listen on " + where + ": " + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);

    MHD_OptionItem tlsOptions[] = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(options_.CertificatePem.c_str())},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options_.PrivateKeyPem.c_str())},
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)},
        {MHD_OPTION_END, 0, nullptr}};
    MHD_OptionItem noOptions[] = {{MHD_OPTION_END, 0, nullptr}};
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    if (tls) flags |= MHD_USE_TLS;
    // The library takes the socket, and closes it also when it fails to start:
    // it gets a duplicate, and ours is closed here either way.
    const int fd = ::fcntl(listener.Get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("cannot duplicate the HTTP socket: ") + std::strerror(errno));
    daemon_ = library_->StartDaemon(flags, 0, Admit, this, Serve, this,                              //
                               MHD_OPTION_LISTEN_SOCKET, fd,                                         //
                               MHD_OPTION_NOTIFY_COMPLETED, Completed, nullptr,                      //
                               MHD_OPTION_UNESCAPE_CALLBACK, KeepEscapes, nullptr,                   //
                               MHD_OPTION_CONNECTION_TIMEOUT, IdleSeconds,                           //
                               MHD_OPTION_CONNECTION_LIMIT, MaxConnections,                          //
                               MHD_OPTION_PER_IP_CONNECTION_LIMIT, MaxConnectionsPerClient,          //
                               MHD_OPTION_ARRAY, tls ? tlsOptions : noOptions,                       //
                               MHD_OPTION_END);
    if (!daemon_)
        return fail(tls ? "cannot start HTTPS on " + where + ": the certificate or private key is not usable"
                        : "cannot start HTTP on " + where);
    tls_ = tls;
    port_ = ntohs(address.sin_port);
    return true;
}

void THttpServer::Stop() {
    MHD_Daemon* daemon = nullptr;
    {
        std::lock_guard guard(lock_);
        daemon = std::exchange(daemon_, nullptr);
    }
    if (daemon) library_->StopDaemon(daemon);
}

}  // namespace portello
