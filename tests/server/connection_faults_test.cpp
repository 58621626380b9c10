// PMS clients that misbehave on the connection: one that goes away before the
// response (closing, or resetting the connection), and ones that send half a
// request and fall silent. The card operation of a request that was sent whole
// completes with its record and its log lines; a silent client holds nobody
// up; Stop still ends every connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>

#include "PortelloOnWorkstation.h"

namespace portello::test {
namespace {

class ConnectionFaultTest : public PortelloOnWorkstation {
protected:
    vt::FileDescriptor Connect() {
        vt::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(core_->TCPServer.Port()));
        EXPECT_EQ(::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return socket;
    }
    static void SendAll(const vt::FileDescriptor& socket, const std::string& bytes) {
        ASSERT_EQ(::send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Waits until the log holds the line n times, or the deadline passes.
    bool WaitForLogged(const std::string& text, long n, std::chrono::seconds deadline = 20s) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            if (Count(Logged(), text) >= n) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(ConnectionFaultTest, AClientGoneBeforeTheResponseStillGetsItsCardRecordAndLog) {
    StartCore();
    const int64_t cardNo = kCardIdentity + 8;
    struct Departure {
        const char* name;
        bool reset;  // SO_LINGER 0: the connection is reset, not closed
    };
    long done = 0;
    for (const Departure& departure : {Departure{"closed", false}, Departure{"reset", true}}) {
        SCOPED_TRACE(departure.name);
        PlaceCard();
        PrepareCard();
        Sql("delete from T_Room; delete from T_IssueCardRecord");
        done = Count(Logged(), "完成一次操作");
        {
            vt::FileDescriptor client = Connect();
            SendAll(client, pms::IssueCardRequest(Stay()) + '\0');
            if (departure.reset) {
                linger abort{1, 0};
                ::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
        }  // gone before the response
        ASSERT_TRUE(WaitForLogged("完成一次操作", done + 1));
        std::lock_guard finished(RequestLock());
        CardOnEncoder card = ReadBackCard();
        EXPECT_EQ(card.result, VT_OK);
        EXPECT_EQ(card.kind, 4);
        EXPECT_EQ(card.room, 8);
        EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(cardNo), "000308", "0"}}));
        EXPECT_EQ(Sql("select RoomNo from T_Room"), (Rows{{"000308"}}));
        std::vector<std::string> texts = Logged();
        EXPECT_EQ(Count(texts, "房间(08)发卡成功"), done + 1);
    }
    // The server goes on.
    EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("200", "读卡成功", cardNo));
}

TEST_F(ConnectionFaultTest, HalfRequestsThatFallSilentHoldNobodyUpAndStopEndsThem) {
    StartWithPreparedCard();
    // Several clients, each with half a request and no zero byte.
    std::vector<vt::FileDescriptor> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(Connect());
        SendAll(silent.back(), pms::IssueCardRequest(Stay()).substr(0, 40 + i));
    }
    const int64_t cardNo = kCardIdentity + 8;
    EXPECT_EQ(Issue(), IssuedResponse(cardNo));
    EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("200", "读卡成功", cardNo));
    EXPECT_EQ(IssueRecords(), (Rows{{std::to_string(cardNo), "000308", "0"}}));
    EXPECT_EQ(Count(Logged(), "收到消息: "), 2) << "the half requests never reached a handler";

    // Stop ends the waiting connections: each client sees the connection closed.
    auto stopped = std::async(std::launch::async, [this] { core_->TCPServer.Stop(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "Stop waits for the silent clients";
    for (const vt::FileDescriptor& client : silent) {
        char byte;
        EXPECT_EQ(::recv(client.Get(), &byte, 1, 0), 0);
    }
    EXPECT_FALSE(core_->TCPServer.Active());
}

}  // namespace
}  // namespace portello::test
