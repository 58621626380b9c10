// Portello on the hardware backend: the PMS's requests reach a Mifare card
// through pcscd and a contactless reader (the private pcscd of the ctest fixture,
// its virtual reader presenting the card of the simulated encoder). The card
// Portello writes there must be byte for byte the card it writes on the simulated
// workstation for the same request at the same time.
//
// The library chooses its backend once per process, from the setting, so the
// simulated reference runs in a child process and this process's library runs
// on the hardware backend from its first call.
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "PortelloOnWorkstation.h"
#include "virtual_reader.h"
#include "simulated/vpcd/virtual_mifare_card.h"

namespace portello::test {
namespace {

// The card on the simulated encoder, presented in slot 0 of the virtual reader
// (the reader of port 1) for the life of the object; counts the commands the
// card answered.
class PresentedThroughPcscd {
public:
    PresentedThroughPcscd() {
        thread_ = std::thread([this] {
            vt::dev::vpcd::ServeOptions options;
            options.poll = std::chrono::milliseconds(20);
            options.stop = &stop_;
            options.trace = [](void* self, const vt::dev::vpcd::Bytes&, const std::optional<vt::dev::vpcd::Bytes>&) {
                ++static_cast<PresentedThroughPcscd*>(self)->commands_;
            };
            options.traceContext = this;
            std::string error;
            if (!vt::dev::vpcd::Serve(card_, vt::test::PcscdDir() + "/slot0.sock", options, error))
                ADD_FAILURE() << error;
        });
    }
    // The next test finds the reader empty.
    ~PresentedThroughPcscd() {
        stop_ = true;
        thread_.join();
        EXPECT_TRUE(vt::test::WaitForCard(vt::test::ReaderOfSlot(0), false)) << "pcscd still shows the card";
    }
    PresentedThroughPcscd(const PresentedThroughPcscd&) = delete;
    PresentedThroughPcscd& operator=(const PresentedThroughPcscd&) = delete;

    int commands() const { return commands_; }

private:
    vt::dev::vpcd::VirtualMifareCard card_;
    std::atomic<bool> stop_{false};
    std::atomic<int> commands_{0};
    std::thread thread_;
};

class PortelloOnPcscTest : public PortelloOnWorkstation {
protected:
    void SetUp() override {
        PortelloOnWorkstation::SetUp();
        ::setenv("PCSCLITE_CSOCK_NAME", (vt::test::PcscdDir() + "/run/pcscd/pcscd.comm").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VANTREL_PCSC_PORT1");
        PortelloOnWorkstation::TearDown();
    }

    // What one issue, read and erase of a guest card answered, and the card's
    // memory after the issue.
    struct Run {
        std::vector<std::string> responses;
        vt::dev::MifareMemory issued{};
    };
    // The run as text: the responses a line each, then the card's memory.
    static std::string Text(const Run& run) {
        std::string text;
        for (const std::string& response : run.responses) text += response + "\n";
        return text.append(reinterpret_cast<const char*>(run.issued.data()), sizeof run.issued);
    }
    Run IssueReadErase() {
        Run run;
        StartWithPreparedCard();
        run.responses.push_back(Send(pms::IssueCardRequest(Stay())).Response);
        run.issued = EncoderState().card->chip.memory();
        run.responses.push_back(Send(pms::ReadCardRequest()).Response);
        run.responses.push_back(Send(pms::EraseCardRequest()).Response);
        core_.reset();
        return run;
    }

    // Runs work in a child process whose library runs on the simulated
    // workstation; answers what the child wrote to the file it is given.
    std::string OnTheSimulatedWorkstation(const std::function<void(const fs::path& out)>& work) {
        const fs::path out = folder_ / "simulated-run";
        pid_t child = ::fork();
        if (child == 0) {
            ::setenv("VANTREL_BACKEND", "simulated", 1);
            work(out);
            ::_exit(testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the simulated run failed";
        return ReadFile(out);
    }
    // From here on this process's library drives real readers.
    static void OnHardware() { ::setenv("VANTREL_BACKEND", "hardware", 1); }
};

TEST_F(PortelloOnPcscTest, GuestCardThroughAContactlessReaderIsTheSimulatedWorkstationsCard) {
    std::string simulated = OnTheSimulatedWorkstation([&](const fs::path& out) {
        WriteFile(out, Text(IssueReadErase()));
    });
    ASSERT_TRUE(simulated.starts_with(IssuedResponse(kCardIdentity + 8) + "\n")) << simulated;

    OnHardware();
    PlaceCard();
    PresentedThroughPcscd presented;
    ASSERT_TRUE(vt::test::WaitForCard(vt::test::ReaderOfSlot(0), true)) << "pcscd does not show the card";
    const std::string pcsc = Text(IssueReadErase());

    const std::size_t memory = sizeof(vt::dev::MifareMemory);
    ASSERT_EQ(pcsc.size(), simulated.size());
    EXPECT_EQ(pcsc.substr(0, pcsc.size() - memory), simulated.substr(0, simulated.size() - memory));
    EXPECT_TRUE(pcsc.substr(pcsc.size() - memory) == simulated.substr(simulated.size() - memory))
        << "the card written through PC/SC differs from the simulated workstation's";
    EXPECT_GT(presented.commands(), 20) << "the requests did not go through the reader";
}

TEST_F(PortelloOnPcscTest, NoReaderMeansTheEncoderIsUnreachableNeverASimulatedCard) {
    // A card this site has prepared lies on the simulated encoder...
    OnTheSimulatedWorkstation([&](const fs::path& out) {
        StartWithPreparedCard();
        core_.reset();
        WriteFile(out, "");
    });
    const vt::dev::MifareMemory prepared = EncoderState().card->chip.memory();
    // ...but port 1 is named after a reader pcscd does not list.
    ::setenv("VANTREL_PCSC_PORT1", "No Such Reader 00 00", 1);
    OnHardware();
    PresentedThroughPcscd presented;
    StartCore();  // the session opens without the reader: it is reached per card
    EXPECT_EQ(Send(pms::IssueCardRequest(Stay())).Response, kIssueFailedResponse);
    EXPECT_TRUE(EncoderState().card->chip.memory() == prepared) << "the simulated card was written";
    EXPECT_EQ(presented.commands(), 0);
}

}  // namespace
}  // namespace portello::test
