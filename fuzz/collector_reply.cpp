// What the hand-held collector sends back over its serial link: the
// acknowledgement of a setting command (PDA_SetTime, PDA_SetRoomNumber) and the
// frames of a log upload (ReadDataCard), parsed by the library's own code. The
// bytes come through the link interface that the real serial port and the
// simulated collector also implement, here one that hands out the input and
// then falls silent at once (no waiting), behind a lock device library whose
// collector group forwards to it as the workstation's does.
//
// Input: byte 0 the exchange (mod 3: upload, set clock, set room), then the
// bytes the collector sends.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "simulated/bridge/sim_bridges.h"
#include "collection/collection_buffer.h"
#include "collection/collector_programming.h"
#include "collection/data_card_reading.h"
#include "collection/pause.h"
#include "fuzz_support.h"
#include "interfaces/lock_device_library.h"
#include "interfaces/collector_frame.h"
#include "hardware/collector/collector_link.h"
#include "interfaces/upload_protocol.h"
#include "session/port_discovery.h"
#include "session/session.h"
#include "vantrel.h"

namespace {

class ScriptedLink final : public vt::dev::ByteLink {
public:
    ScriptedLink(const uint8_t* data, size_t size) : pending_(data, data + size) {}
    bool send(uint8_t byte) override {
        sent.push_back(byte);
        return true;
    }
    bool waitForByte(std::chrono::milliseconds) override { return !pending_.empty(); }
    std::optional<uint8_t> receive() override {
        if (pending_.empty()) return std::nullopt;
        uint8_t byte = pending_.front();
        pending_.pop_front();
        return byte;
    }
    std::vector<uint8_t> sent;

private:
    std::deque<uint8_t> pending_;
};

// The collector group over the scripted link; every other device is absent.
class CollectorOnly final : public vt::dev::LockDeviceLibrary {
public:
    explicit CollectorOnly(ScriptedLink& link) : link_(link) {}

    int16_t OpenPort(int16_t, int32_t) override { return (open_ = true), 0; }
    int16_t SendData(const uint8_t* data, int16_t count) override {
        if (!open_ || !data || count < 1) return 0;
        for (int16_t i = 0; i < count; ++i) link_.send(data[i]);
        return 1;
    }
    int16_t WaitForCommRxd() override { return open_ && link_.waitForByte(std::chrono::milliseconds(0)) ? 1 : 0; }
    int16_t ReceiveOneByte(uint8_t* byte) override {
        uint8_t value = open_ ? link_.receive().value_or(0) : 0;
        if (byte) *byte = value;
        return value;
    }
    int16_t PDA_RcvOpenDoorData(uint8_t* buffer) override {
        if (!open_ || !buffer) return 0;
        return vt::dev::ReceiveUpload(link_, {buffer, vt::dev::kCollectionBufferSize},
                                      {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    }
    int16_t ClosePort() override { return (open_ = false), 0; }
    bool open() const { return open_; }

    int16_t InitCommDev(int16_t) override { return -1; }
    int16_t T57_GetRdVer(uint8_t*) override { return 0; }
    int16_t Command57(int16_t, int16_t, const uint8_t*, int16_t, int16_t, int16_t, uint8_t*) override { return -1; }
    int16_t CloseCommDev(int16_t) override { return 0; }
    int16_t AT88RF256_12_Beep(int16_t) override { return 0; }
    int16_t AT88RF256_12_OpenCommPort(int16_t) override { return 0; }
    int16_t AT88RF256_12_ReadDataCard(uint8_t*) override { return 0; }
    int16_t AT88RF256_12_CloseCommPort() override { return 0; }
    int16_t M1_OpenCommPort(int16_t) override { return 0; }
    int16_t M1_ReadDataCard(uint8_t*) override { return 0; }
    int16_t M1_WrA1208EEP(uint8_t, uint8_t, int16_t, const uint8_t*) override { return 0; }
    int16_t M1_CloseCommPort() override { return 0; }

private:
    ScriptedLink& link_;
    bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vt::fuzz::Require;
    static const bool ready = [] {
        vt::fuzz::ScratchFolder();
        vt::dev::BridgeInfo bridge;
        bridge.description = vt::kDescDataPick;
        bridge.port = 100;
        bridge.vid = vt::dev::kDefaultBridgeVid;
        bridge.pid = vt::dev::kDefaultBridgePid;
        vt::dev::AttachBridge(vt::dev::DeviceFolder(), bridge);
        vt::SetPauseFunctionForTesting([](int) {});
        return true;
    }();
    (void)ready;
    if (size < 1) return -1;
    vt::ResetSessionForTesting();
    vt::ResetCollectionForTesting();
    ScriptedLink link(data + 1, size - 1);
    CollectorOnly collector(link);

    switch (data[0] % 3) {
        case 0: {
            const int16_t r = vt::UploadFromCollector(collector);
            Require(r == vt::dev::kUploadOk || r == vt::dev::kUploadBroken || r == vt::dev::kUploadSilence,
                    "the upload answered an unknown result");
            Require(link.sent == std::vector<uint8_t>({0x53, 0x03, 0x00, 0x09, 0x00, 0x09}),
                    "the upload command was not sent as it is");
            // Whatever arrived is now the log: hand out every record.
            int records = 0;
            int16_t header, pair[6], kind, when[5], lockBytes[4];
            while (ReadOneOpenDoorRecord(&header, nullptr, nullptr, nullptr, pair, &kind, when, lockBytes) == VT_OK)
                Require(++records <= 200, "more records than slots");
            break;
        }
        case 1: {
            int16_t dateTime[6] = {2007, 5, 22, 14, 30, 5};
            const int16_t r = vt::SetCollectorClock(dateTime, collector);
            Require(r == VT_OK || r == VT_CORRESPONDENCE, "setting the clock answered neither 1 nor -12");
            Require(link.sent.size() % 11 == 0 && !link.sent.empty() && link.sent.size() <= 33,
                    "the clock frame was not sent one to three times whole");
            break;
        }
        default: {
            const int16_t room[10] = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0};
            const int16_t r = vt::SetCollectorRoom(room, collector);
            Require(r == VT_OK || r == VT_CORRESPONDENCE, "setting the room answered neither 1 nor -12");
            Require(link.sent.size() % 15 == 0 && !link.sent.empty() && link.sent.size() <= 45,
                    "the room frame was not sent one to three times whole");
            break;
        }
    }
    Require(!collector.open(), "the collector's port was left open");
    return 0;
}
