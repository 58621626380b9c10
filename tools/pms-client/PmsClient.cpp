#include "PmsClient.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "posix/file_descriptor.h"

namespace portello::pms {

namespace {

std::string Document(const pugi::xml_document& document) {
    std::ostringstream text;
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return text.str();
}

pugi::xml_document RequestOf(const char* type, const std::string& requestId = "") {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("DoorRequest");
    root.append_attribute("type") = type;
    if (!requestId.empty()) root.append_child("RequestID").text() = requestId.c_str();
    return document;
}


vt::FileDescriptor Connect(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) throw TConnectError("cannot resolve " + host + ": " + ::gai_strerror(rc));
    std::string error = "no address";
    vt::FileDescriptor socket;
    for (addrinfo* a = found; a; a = a->ai_next) {
        socket.Reset(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (socket.IsOpen() && ::connect(socket.Get(), a->ai_addr, a->ai_addrlen) == 0) break;
        error = std::strerror(errno);
        socket.Reset();
    }
    ::freeaddrinfo(found);
    if (!socket.IsOpen())
        throw TConnectError("cannot connect to " + host + ":" + std::to_string(port) + ": " + error);
    return socket;
}

// Waits until the socket is ready for the given events or the deadline passes.
void Wait(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("no answer within the time limit");
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc > 0) return;
        if (rc < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
}

// Sends all bytes; a server that closes early is no error, what matters is what
// comes back. Then shuts the sending side, so that a server still waiting for the
// zero byte sees the end.
void SendAll(int socket, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        Wait(socket, POLLOUT, deadline);
        ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(socket, SHUT_WR);
}

}  // namespace

std::string IssueCardRequest(const TIssueCardFields& f, const std::string& requestId) {
    pugi::xml_document document = RequestOf("IssueCard");
    pugi::xml_node root = document.first_child();
    // The server reads the children by position; the names are for people.
    const std::pair<const char*, std::string> children[] = {
        {"RequestID", requestId},
        {"RegisterId", f.RegisterId},
        {"BuildingCode", f.BuildingCode},
        {"FloorCode", f.FloorCode},
        {"RoomNo", f.RoomNo},
        {"GuestName", f.GuestName},
        {"CheckInDate", f.CheckInDate},
        {"CheckInTime", f.CheckInTime},
        {"CheckOutDate", f.CheckOutDate},
        {"CheckOutTime", f.CheckOutTime},
        {"IsCopy", f.IsCopy ? "1" : "0"},
    };
    for (const auto& [name, value] : children) root.append_child(name).text() = value.c_str();
    return Document(document);
}

std::string ReadCardRequest(const std::string& requestId) { return Document(RequestOf("ReadCard", requestId)); }
std::string EraseCardRequest(const std::string& requestId) { return Document(RequestOf("EraseCard", requestId)); }

TWholeReply ExchangeWhole(const std::string& host, int port, std::string_view bytes,
                          std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    vt::FileDescriptor socket = Connect(host, port);
    SendAll(socket.Get(), bytes, deadline);
    TWholeReply reply;
    char chunk[4096];
    while (true) {
        Wait(socket.Get(), POLLIN, deadline);
        ssize_t n = ::recv(socket.Get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return reply;
        if (n < 0) {
            reply.Reset = true;
            return reply;
        }
        reply.Bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

TReply Exchange(const std::string& host, int port, std::string_view bytes, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    vt::FileDescriptor socket = Connect(host, port);
    TReply reply;
    SendAll(socket.Get(), bytes, deadline);
    char chunk[4096];
    while (true) {
        Wait(socket.Get(), POLLIN, deadline);
        ssize_t n = ::recv(socket.Get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return reply;  // closed (or reset) by the server
        std::string_view got(chunk, static_cast<std::size_t>(n));
        std::size_t zero = got.find('\0');
        reply.Response.append(got.substr(0, zero));
        if (zero != std::string_view::npos) {
            reply.Answered = true;
            return reply;
        }
    }
}

TReply SendRequest(const std::string& host, int port, const std::string& request, std::chrono::milliseconds timeout) {
    std::string bytes = request;
    bytes.push_back('\0');
    return Exchange(host, port, bytes, timeout);
}

}  // namespace portello::pms
