#include "Baseline.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

#include "values/LocalDateTime.h"
#include "settings/ProgramFolderUnit.h"
#include "store/StoreLocation.h"

namespace portello::load {

namespace {

constexpr std::size_t kMaxRequest = 16384;

bool WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The text of the first element of this name in a request the tool made itself
// (no attributes, nothing escaped that matters here); empty when there is none.
std::string ElementText(const std::string& request, const std::string& name) {
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    std::size_t start = request.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    std::size_t end = request.find(close, start);
    return end == std::string::npos ? std::string() : request.substr(start, end - start);
}

}  // namespace

TEchoServer::TEchoServer(TWork work) : work_(std::move(work)), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (!listener_.IsOpen()) throw std::runtime_error("echo server: no socket");
    int yes = 1;
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Woken when the request's bytes have come, as Portello's listener is.
    ::setsockopt(listener_.Get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), SOMAXCONN) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("echo server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

TEchoServer::~TEchoServer() {
    ::shutdown(listener_.Get(), SHUT_RDWR);  // accept returns: the thread ends
    thread_.join();
}

void TEchoServer::Serve() {
    for (;;) {
        vt::FileDescriptor connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.IsOpen()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down
        }
        std::string request;
        char chunk[4096];
        bool whole = false;
        while (!whole && request.size() <= kMaxRequest) {
            ssize_t n = ::recv(connection.Get(), chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            request.append(chunk, static_cast<std::size_t>(n));
            whole = request.find('\0') != std::string::npos;
        }
        if (!whole) continue;
        request.resize(request.find('\0'));
        if (work_ && !work_(request)) request.clear();
        WriteAll(connection.Get(), request.data(), request.size() + 1);  // with its zero byte
    }
}

TBaselineStore::TBaselineStore(const std::filesystem::path& folder, const std::string& recordStore, bool log)
    : log_(log ? TProgramFiles{folder}.LogFile(LocalNow()) : std::filesystem::path("/dev/null")), store_(log_) {
    TProgramFiles files{folder};
    store_.SetLocation(TStoreLocation::FromSetting(recordStore), files.Database());
    store_.SetOutboxFile(files.Outbox());
    store_.Open();
}

bool TBaselineStore::IssueWrites(const std::string& roomKey, const std::string& registerId,
                                 const std::string& guestName) {
    std::lock_guard hold(lock_);
    const TDateTime now = LocalNow();
    const TDateTime start = now;  // DelayMinutes 0, as in the prepared Option.ini
    const TDateTime checkIn = *EncodeDateTime({2026, 12, 15, 14, 0, 0});
    const TDateTime checkOut = *EncodeDateTime({2026, 12, 17, 12, 0, 0});
    TStoreWork work;
    work.Room = TRoomChange{TRoomChange::TKind::Set, roomKey, start};
    work.Issue = TIssueRecord{registerId, "167149292", roomKey, 1, start, checkIn, checkOut, false, guestName, now};
    bool written = store_.Write(work);
    log_.WriteLine("房间(" + roomKey + ")发卡成功");
    return written;
}

bool TBaselineStore::IssueWritesFor(const std::string& request) {
    return IssueWrites(ElementText(request, "BuildingCode") + ElementText(request, "FloorCode") +
                           ElementText(request, "RoomNo"),
                       ElementText(request, "RegisterId"), ElementText(request, "GuestName"));
}

}  // namespace portello::load
