// Portello on the hardware backend: the PMS's requests reach a Mifare card
// through pcscd and a contactless reader (the private pcscd of the ctest fixture,
// its virtual reader presenting the card of the simulated encoder). The card
// Portello writes there must be byte for byte the card it writes on the simulated
// workstation for the same request at the same time.
#include <atomic>
#include <thread>

#include "PortelloOnWorkstation.h"
#include "backend/device_backend.h"
#include "virtual_reader.h"
#include "vpcd/virtual_mifare_card.h"

namespace portello::test {
namespace {

// The card on the simulated encoder, presented in slot 0 of the virtual reader
// (the reader of port 1) for the life of the object.
class PresentedThroughPcscd {
public:
    PresentedThroughPcscd() {
        thread_ = std::thread([this] {
            vt::dev::vpcd::ServeOptions options;
            options.poll = std::chrono::milliseconds(20);
            options.stop = &stop_;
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

private:
    vt::dev::vpcd::VirtualMifareCard card_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PortelloOnPcscTest : public PortelloOnWorkstation {
protected:
    void SetUp() override {
        PortelloOnWorkstation::SetUp();
        ::setenv("PCSCLITE_CSOCK_NAME", (vt::test::PcscdDir() + "/run/pcscd/pcscd.comm").c_str(), 1);
    }
    void TearDown() override {
        core_.reset();
        vt::dev::ReplaceBackendForTesting(nullptr);
        ::unsetenv("VANTREL_PCSC_PORT1");
        PortelloOnWorkstation::TearDown();
    }

    // Issues, reads and erases one guest card with Portello on the backend in use,
    // starting from a factory card; answers the responses and the card's memory
    // after the issue.
    struct Run {
        std::vector<std::string> responses;
        vt::dev::MifareMemory issued;
    };
    Run IssueReadErase() {
        Run run;
        PlaceCard();
        StartWithPreparedCard();
        run.responses.push_back(Send(pms::IssueCardRequest(Stay())).Response);
        run.issued = EncoderState().card->chip.memory();
        run.responses.push_back(Send(pms::ReadCardRequest()).Response);
        run.responses.push_back(Send(pms::EraseCardRequest()).Response);
        core_.reset();
        return run;
    }
};

TEST_F(PortelloOnPcscTest, GuestCardThroughAContactlessReaderIsTheSimulatedWorkstationsCard) {
    Run simulated = IssueReadErase();
    ASSERT_EQ(simulated.responses[0], IssuedResponse(kCardIdentity + 8));

    vt::dev::ReplaceBackendForTesting(&vt::dev::HardwareBackend());
    PresentedThroughPcscd presented;
    ASSERT_TRUE(vt::test::WaitForCard(vt::test::ReaderOfSlot(0), true)) << "pcscd does not show the card";
    Run pcsc = IssueReadErase();

    EXPECT_EQ(pcsc.responses, simulated.responses);
    EXPECT_TRUE(pcsc.issued == simulated.issued) << "the card written through PC/SC differs";
}

TEST_F(PortelloOnPcscTest, NoReaderMeansTheEncoderIsUnreachableNeverASimulatedCard) {
    // pcscd lists two readers; port 1 is named after one that does not exist.
    ::setenv("VANTREL_PCSC_PORT1", "No Such Reader 00 00", 1);
    vt::dev::ReplaceBackendForTesting(&vt::dev::HardwareBackend());
    PlaceCard();
    StartCore();  // the session opens without the reader: it is reached per card
    EXPECT_EQ(Send(pms::IssueCardRequest(Stay())).Response, kIssueFailedResponse);
    // The card on the simulated encoder was not touched.
    EXPECT_TRUE(EncoderState().card->chip.memory() ==
                vt::dev::MifareClassic1K::Factory(kCardUid).memory());
}

}  // namespace
}  // namespace portello::test
