// The listener over real TCP: framing, the request limit, the request lock, a
// port already taken and a clean stop. The core runs in a prepared program folder
// with a scripted lock adapter.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <future>
#include <thread>

#include "app/InterfaceModeUnit.h"
#include "PmsClient.h"
#include "app/PortelloCoreUnit.h"
#include "ServerTestSupport.h"

namespace portello::test {
namespace {

using namespace std::chrono_literals;

// A lock adapter whose card reads take a while and that notices overlapping calls.
class SlowDoorlock : public FakeDoorlock {
public:
    bool ReadCard(int64_t& CardNo) override {
        int inside = ++inside_;
        maxInside = std::max(maxInside.load(), inside);
        std::this_thread::sleep_for(150ms);
        --inside_;
        return FakeDoorlock::ReadCard(CardNo);
    }
    // Erases are quick; they note the kernel's id of the thread serving them.
    bool EraseCard() override {
        std::lock_guard hold(threadsLock_);
        EraseThreads.insert(::gettid());
        return FakeDoorlock::EraseCard();
    }
    std::atomic<int> maxInside{0};
    std::set<pid_t> EraseThreads;

private:
    std::mutex threadsLock_;
    std::atomic<int> inside_{0};
};

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareProgramFolder(folder_.Path());
        core_ = std::make_unique<TPortelloCore>(folder_.Path());
        core_->Context.Doorlock = &doorlock_;
        InterfaceMode = DoorlockInterface;
        ASSERT_TRUE(core_->TCPServer.Start(0)) << core_->TCPServer.LastError();
        port_ = core_->TCPServer.Port();
        fs::remove(core_->Log.FileName);  // start-up lines are not what these tests look at
    }
    void TearDown() override { core_.reset(); }

    // Taking the request lock after the response waits for the handler's last log line.
    pms::TReply Exchange(const std::string& bytes) {
        pms::TReply reply = pms::Exchange("127.0.0.1", port_, bytes, 20s);
        std::lock_guard done(RequestLock());
        return reply;
    }
    // A peer that connects, sends these bytes and waits.
    vt::FileDescriptor ConnectAndSend(const std::string& bytes) { return ConnectAndSend(bytes, port_); }
    static vt::FileDescriptor ConnectAndSend(const std::string& bytes, int port) {
        vt::FileDescriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::send(client.Get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return client;
    }
    std::vector<std::string> Logged() { return LoggedTexts(core_->Log.FileName); }
    long Received() {
        auto texts = Logged();
        return std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("收到消息"); });
    }

    TempFolder folder_;
    SlowDoorlock doorlock_;
    std::unique_ptr<TPortelloCore> core_;
    int port_ = 0;
};

const std::string kRead = "<DoorRequest type=\"ReadCard\"/>";
const std::string kReadResponse =
    "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage>"
    "<CardNo>78571413</CardNo></DoorResponse>";

// A read request padded with white space to exactly n bytes.
std::string ReadRequestOfSize(std::size_t n) {
    std::string request = "<DoorRequest type=\"ReadCard\">";
    std::string end = "</DoorRequest>";
    request.append(n - request.size() - end.size(), ' ');
    return request + end;
}

TEST_F(ListenerTest, AnswersOneRequestAndClosesTheConnection) {
    EXPECT_EQ(core_->TCPServer.StateText(), "listening on port " + std::to_string(port_));
    pms::TReply reply = Exchange(kRead + '\0');
    EXPECT_TRUE(reply.Answered);
    EXPECT_EQ(reply.Response, kReadResponse);
    // Bytes after the zero byte are not a second request.
    reply = Exchange(kRead + '\0' + "<DoorRequest type=\"EraseCard\"/>" + '\0');
    EXPECT_EQ(reply.Response, kReadResponse);
    EXPECT_EQ(doorlock_.Reads, 2);
    EXPECT_EQ(doorlock_.Erases, 0);
}

TEST_F(ListenerTest, RequestOf16384BytesIsAnsweredOneByteMoreIsNot) {
    EXPECT_EQ(Exchange(ReadRequestOfSize(16384) + '\0').Response, kReadResponse);
    pms::TReply refused = Exchange(ReadRequestOfSize(16385) + '\0');
    EXPECT_FALSE(refused.Answered);
    EXPECT_EQ(refused.Response, "");
    EXPECT_EQ(doorlock_.Reads, 1);
    EXPECT_EQ(Received(), 1) << "the over-long request never reaches the handler";
}

TEST_F(ListenerTest, UnusualConnectionsEndQuietlyAndTheServerGoesOn) {
    // Opened and closed without a byte; a request without its zero byte.
    pms::TReply nothing = Exchange("");
    EXPECT_FALSE(nothing.Answered);
    pms::TReply unterminated = Exchange(kRead);
    EXPECT_FALSE(unterminated.Answered);
    EXPECT_EQ(Received(), 0);
    EXPECT_TRUE(Logged().empty()) << "the listener logs nothing of its own";

    // A first byte 0 and bytes that are not UTF-8 reach the handler as the empty text.
    EXPECT_FALSE(Exchange(std::string(1, '\0') + kRead + '\0').Answered);
    EXPECT_FALSE(Exchange("<DoorRequest type=\"ReadCard\">\xB7\xA2</DoorRequest>" + std::string(1, '\0')).Answered);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"收到消息: ", "", "收到消息: ", ""}));

    EXPECT_EQ(Exchange(kRead + '\0').Response, kReadResponse);
}

TEST_F(ListenerTest, SimultaneousConnectionsAreServedOneAfterTheOther) {
    // Both connections are open before either request is handled.
    std::vector<std::future<pms::TReply>> replies;
    for (int i = 0; i < 3; ++i)
        replies.push_back(std::async(std::launch::async, [this] { return Exchange(kRead + '\0'); }));
    for (auto& reply : replies) EXPECT_EQ(reply.get().Response, kReadResponse);
    EXPECT_EQ(doorlock_.Reads, 3);
    EXPECT_EQ(doorlock_.maxInside, 1);
    // Each request's lines stay together in the log.
    std::vector<std::string> texts = Logged();
    for (std::size_t i = 0; i + 4 < texts.size(); i += 5) {
        EXPECT_EQ(texts[i], "收到消息: ");
        EXPECT_EQ(texts[i + 2], "执行操作->");
        EXPECT_EQ(texts[i + 4], "完成一次操作");
    }
}

// Peers that keep their connections open without finishing a request, or
// without sending anything, hold up nobody. A thread that has served a
// connection serves later ones, rather than a new thread being made for each.
TEST_F(ListenerTest, IdlePeersHoldUpNobodyAndThreadsServeOneConnectionAfterAnother) {
    std::vector<vt::FileDescriptor> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(ConnectAndSend("<DoorRequest"));
    for (int i = 0; i < 2; ++i) idle.push_back(ConnectAndSend(""));
    const std::string erase = "<DoorRequest type=\"EraseCard\"/>";
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(Exchange(erase + '\0').Answered) << i;
    EXPECT_EQ(doorlock_.Erases, 20);
    EXPECT_LE(doorlock_.EraseThreads.size(), 5u) << "a thread made for each connection";
    EXPECT_EQ(Received(), 20) << "the idle peers' requests were never complete";
}

long ThreadsOfThisProcess() {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
}

// Waits up to 10 s for the condition on the process's thread count.
bool ThreadCountBecomes(const std::function<bool(long)>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition(ThreadsOfThisProcess())) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The threads made for peers that were slow with their requests end once they
// have been idle for their life, down to the few kept in reserve, and the
// listener serves on.
TEST_F(ListenerTest, ThreadsLeftIdleEndDownToAFew) {
    TTCPServer server(
        [](TSocketConnection& connection) { connection.Write(connection.ReadRequest() + '\0'); }, 100ms);
    ASSERT_TRUE(server.Start(0)) << server.LastError();
    const long before = ThreadsOfThisProcess();
    {
        std::vector<vt::FileDescriptor> slow;
        for (int i = 0; i < 8; ++i) slow.push_back(ConnectAndSend("<Slow", server.Port()));
        ASSERT_TRUE(ThreadCountBecomes([&](long n) { return n >= before + 8; })) << "a thread for each slow peer";
        for (auto& peer : slow) {
            ASSERT_EQ(::send(peer.Get(), "/>", 3, 0), 3);  // the rest, with the zero byte
            char answer[16] = {};
            EXPECT_EQ(::recv(peer.Get(), answer, sizeof answer, MSG_WAITALL), 8);
            EXPECT_STREQ(answer, "<Slow/>");
        }
    }
    EXPECT_TRUE(ThreadCountBecomes([&](long n) { return n <= before + 4; }))
        << ThreadsOfThisProcess() - before << " threads more than before";
    EXPECT_EQ(pms::Exchange("127.0.0.1", server.Port(), kRead + '\0', 20s).Response, kRead);
}

TEST_F(ListenerTest, PortAlreadyTakenIsReported) {
    TTCPServer second([](TSocketConnection&) {});
    EXPECT_FALSE(second.Start(port_));
    EXPECT_FALSE(second.Active());
    EXPECT_NE(second.LastError().find("port " + std::to_string(port_)), std::string::npos) << second.LastError();
    EXPECT_EQ(second.StateText(), second.LastError());
    EXPECT_EQ(Exchange(kRead + '\0').Response, kReadResponse) << "the first listener is unaffected";
}

TEST_F(ListenerTest, StopEndsOpenConnectionsAndFreesThePort) {
    // A client that connects and sends half a request, then waits.
    vt::FileDescriptor client = ConnectAndSend("<Door");
    const int fd = client.Get();
    std::this_thread::sleep_for(50ms);

    core_->TCPServer.Stop();
    EXPECT_FALSE(core_->TCPServer.Active());
    EXPECT_EQ(core_->TCPServer.StateText(), "stopped");
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the server closed the waiting connection";
    EXPECT_THROW(Exchange(kRead + '\0'), std::runtime_error);

    ASSERT_TRUE(core_->TCPServer.Start(port_)) << core_->TCPServer.LastError();
    EXPECT_EQ(Exchange(kRead + '\0').Response, kReadResponse);
}

TEST_F(ListenerTest, ClientsOutsideTheAllowedOnesAreClosedUnread) {
    core_->TCPServer.SetAllowedClients(TAllowedClients::Parse("10.0.0.0/8, 192.168.1.20"));
    ASSERT_TRUE(core_->TCPServer.Start(port_));
    EXPECT_FALSE(Exchange(kRead + '\0').Answered);
    EXPECT_EQ(Received(), 0);

    core_->TCPServer.SetAllowedClients(TAllowedClients::Parse("192.168.1.20 127.0.0.0/8"));
    ASSERT_TRUE(core_->TCPServer.Start(port_));
    EXPECT_EQ(Exchange(kRead + '\0').Response, kReadResponse);
}

TEST(AllowedClientsTest, AddressesAndBlocks) {
    auto address = [](const char* text) {
        in_addr a{};
        inet_pton(AF_INET, text, &a);
        return a;
    };
    struct Case {
        const char* setting;
        const char* peer;
        bool admitted;
    };
    const Case cases[] = {
        {"", "203.0.113.9", true},  // no setting: everybody
        {"  ", "203.0.113.9", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"192.168.1.0/24,10.1.2.3", "192.168.1.77", true},
        {"192.168.1.0/24,10.1.2.3", "192.168.2.77", false},
        {"192.168.1.0/24,10.1.2.3", "10.1.2.3", true},
        {"192.168.1.5/24", "192.168.1.200", true},  // host bits of a block are ignored
        {"0.0.0.0/0", "203.0.113.9", true},
        {"10.0.0.1 ; 10.0.0.2", "10.0.0.2", true},
        {"pms-host, 10.0.0.300, 10.0.0.0/33", "10.0.0.1", false},  // nothing readable: nobody
        {"pms-host, 10.0.0.7", "10.0.0.7", true},                  // unreadable entries skipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(TAllowedClients::Parse(c.setting).Admits(address(c.peer)), c.admitted)
            << c.setting << " / " << c.peer;
}

TEST(InterfaceModeTest, PortsCaptionsAndLinesByMode) {
    TSysOption options("/nonexistent/Option.ini");
    options.DoorlockPortNo = 9000;
    EXPECT_EQ(ListenerPortNo(DoorlockInterface, options), 9000);
    EXPECT_EQ(ListenerPortNo(PoliceInterface, options), 8885);
    EXPECT_EQ(ListenerPortNo(MemberInterface, options), 8883);
    EXPECT_EQ(InterfaceCaption(DoorlockInterface), "BrivantOrvex门锁接口");
    EXPECT_EQ(ListenerStartedLine(DoorlockInterface), "门锁接口监听服务器已经启动...");
    EXPECT_EQ(ListenerStartedLine(PoliceInterface), "公安接口监听服务器已经启动...");
    EXPECT_EQ(ListenerStartedLine(MemberInterface), "会员卡接口监听服务器已经启动...");
}

}  // namespace
}  // namespace portello::test
