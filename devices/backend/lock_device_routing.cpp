// The lock device library as the drivers see it: the card encoders' groups come
// from the backend table, while the collector's serial link is routed here, to
// the backend's own collector on the port when it has one (the simulated
// workstation's) or else to the port's serial node through termios.
#include <cstdio>
#include <exception>

#include "backend/device_backend.h"
#include "hardware/collector/collector_link.h"
#include "interfaces/upload_protocol.h"

namespace vt::dev {
namespace {

// The lock device library: the backend's encoder groups, and the collector's
// serial link to the backend's own collector or else to the port's serial node.
class BackendLockDevice final : public LockDeviceLibrary {
public:
    int16_t InitCommDev(int16_t portIndex) override { return encoders().InitCommDev(portIndex); }
    int16_t T57_GetRdVer(uint8_t* version) override { return encoders().T57_GetRdVer(version); }
    int16_t Command57(int16_t page, int16_t reserved, const uint8_t* password, int16_t lockBit, int16_t mode,
                      int16_t block, uint8_t* data) override {
        return encoders().Command57(page, reserved, password, lockBit, mode, block, data);
    }
    int16_t CloseCommDev(int16_t port) override { return encoders().CloseCommDev(port); }
    int16_t AT88RF256_12_Beep(int16_t kind) override { return encoders().AT88RF256_12_Beep(kind); }
    int16_t AT88RF256_12_OpenCommPort(int16_t port) override { return encoders().AT88RF256_12_OpenCommPort(port); }
    int16_t AT88RF256_12_ReadDataCard(uint8_t* buffer) override { return encoders().AT88RF256_12_ReadDataCard(buffer); }
    int16_t AT88RF256_12_CloseCommPort() override { return encoders().AT88RF256_12_CloseCommPort(); }
    int16_t M1_OpenCommPort(int16_t port) override { return encoders().M1_OpenCommPort(port); }
    int16_t M1_ReadDataCard(uint8_t* buffer) override { return encoders().M1_ReadDataCard(buffer); }
    int16_t M1_WrA1208EEP(uint8_t device, uint8_t address, int16_t length, const uint8_t* data) override {
        return encoders().M1_WrA1208EEP(device, address, length, data);
    }
    int16_t M1_CloseCommPort() override { return encoders().M1_CloseCommPort(); }

    int16_t OpenPort(int16_t port, int32_t baud) override {
        link_.reset();
        try {
            if (auto open = Backend().collectorLink) link_ = open(port, baud);
            if (!link_ && &Backend() != &AbsentBackend()) link_ = OpenSerialCollectorLink(port, baud);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vantrel: collector port %d: %s\n", port, e.what());
        }
        collectorOpen_ = true;
        return 0;
    }
    int16_t SendData(const uint8_t* data, int16_t count) override {
        if (!link_ || !data || count < 1) return kNoCollector;
        try {
            for (int16_t i = 0; i < count; ++i)
                if (!link_->send(data[i])) return kNoCollector;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vantrel: collector: %s\n", e.what());
            return kNoCollector;
        }
        return 1;
    }
    int16_t WaitForCommRxd() override {
        if (!link_) return 0;
        return link_->waitForByte(CollectorLinkTimeouts().answer) ? 1 : 0;
    }
    int16_t ReceiveOneByte(uint8_t* byte) override {
        uint8_t value = link_ ? link_->receive().value_or(0) : 0;
        if (byte) *byte = value;
        return value;
    }
    int16_t PDA_RcvOpenDoorData(uint8_t* buffer) override {
        if (!link_ || !buffer) return kNoCollector;
        return ReceiveUpload(*link_, {buffer, kCollectionBufferSize}, CollectorLinkTimeouts().upload);
    }
    int16_t ClosePort() override {
        link_.reset();
        collectorOpen_ = false;
        return 0;
    }

    bool collectorOpen() const { return collectorOpen_; }

private:
    static constexpr int16_t kNoCollector = -12;  // the encoder library's "collector absent"
    static LockDeviceEncoders& encoders() { return *Backend().lockDevice; }

    std::unique_ptr<ByteLink> link_;
    bool collectorOpen_ = false;
};

BackendLockDevice& lockDevice() {
    static BackendLockDevice library;
    return library;
}

}  // namespace

LockDeviceLibrary& LockDevice() { return lockDevice(); }

bool CollectorPortOpen() { return lockDevice().collectorOpen(); }

}  // namespace vt::dev
