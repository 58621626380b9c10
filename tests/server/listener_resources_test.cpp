// The listener when the process runs out of descriptors: a connection that cannot
// be taken on is closed at once (the accept loop neither spins on it nor leaves
// the peer waiting), and the listener serves again as soon as descriptors are free.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

#include "app/InterfaceModeUnit.h"
#include "PmsClient.h"
#include "app/PortelloCoreUnit.h"
#include "ServerTestSupport.h"
#include "posix/file_descriptor.h"

namespace portello::test {
namespace {

using namespace std::chrono_literals;

// Holds every descriptor the process may still open (under a lowered soft limit,
// so that this stays quick), and gives them back on request and at the end.
class DescriptorHog {
public:
    DescriptorHog() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        vt::FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int highest = first.Get();
        first.Reset();
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 64);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        while (true) {
            vt::FileDescriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            if (!fd.IsOpen()) break;
            held_.push_back(std::move(fd));
        }
    }
    ~DescriptorHog() {
        held_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool Exhausted() const {
        vt::FileDescriptor probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return !held_.empty() && !probe.IsOpen() && errno == EMFILE;
    }
    void GiveBack(std::size_t n) { held_.resize(held_.size() - std::min(n, held_.size())); }
    void GiveBackAll() { held_.clear(); }

private:
    rlimit saved_{};
    std::vector<vt::FileDescriptor> held_;
};

TEST(ListenerResourcesTest, OutOfDescriptorsTheWaitingPeerIsClosedAndServiceResumesAfterwards) {
    TempFolder folder;
    PrepareProgramFolder(folder.Path());
    FakeDoorlock doorlock;
    TPortelloCore core(folder.Path());
    core.Context.Doorlock = &doorlock;
    InterfaceMode = DoorlockInterface;
    ASSERT_TRUE(core.TCPServer.Start(0)) << core.TCPServer.LastError();
    // The store's first connection (made on a thread of its own) takes its
    // descriptors before the hog takes the rest.
    for (int i = 0; i < 500 && !core.Store.IsOpen(); ++i) std::this_thread::sleep_for(10ms);

    {
        DescriptorHog hog;
        ASSERT_TRUE(hog.Exhausted());
        // One descriptor for the peer's socket; the server has none left to accept it.
        hog.GiveBack(1);
        vt::FileDescriptor peer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(peer.IsOpen());
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(core.TCPServer.Port()));
        ASSERT_EQ(::connect(peer.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

        pollfd wait{peer.Get(), POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 5000), 1) << "the peer was left waiting";
        char byte;
        EXPECT_LE(::recv(peer.Get(), &byte, 1, 0), 0) << "closed without a response";
        hog.GiveBackAll();
    }

    pms::TReply reply = pms::SendRequest("127.0.0.1", core.TCPServer.Port(), "<DoorRequest type=\"ReadCard\"/>", 10s);
    EXPECT_TRUE(reply.Answered);
    EXPECT_NE(reply.Response.find("<ResultCode>200</ResultCode>"), std::string::npos) << reply.Response;
}

}  // namespace
}  // namespace portello::test
