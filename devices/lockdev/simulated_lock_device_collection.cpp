// The data card and collector groups of the simulated lock device library. No
// data card or collector is modelled yet: the ports open and close, and every
// read answers that nothing is there.
#include "lockdev/simulated_lock_device.h"

namespace vt::dev {

int16_t SimulatedLockDevice::AT88RF256_12_OpenCommPort(int16_t port) {
    at88Port_ = port;
    return 0;
}

int16_t SimulatedLockDevice::AT88RF256_12_ReadDataCard(uint8_t*) { return kNoDataCard; }

int16_t SimulatedLockDevice::AT88RF256_12_CloseCommPort() {
    at88Port_.reset();
    return 0;
}

int16_t SimulatedLockDevice::M1_ReadDataCard(uint8_t*) { return kNoDataCard; }

int16_t SimulatedLockDevice::OpenPort(int16_t port, int32_t) {
    collectorPort_ = port;
    return 0;
}

int16_t SimulatedLockDevice::SendData(const uint8_t*, int16_t) { return kNoCollector; }

int16_t SimulatedLockDevice::WaitForCommRxd() { return 0; }

int16_t SimulatedLockDevice::ReceiveOneByte(uint8_t* byte) {
    if (byte) *byte = 0;
    return 0;
}

int16_t SimulatedLockDevice::PDA_RcvOpenDoorData(uint8_t*) { return kNoCollector; }

int16_t SimulatedLockDevice::ClosePort() {
    collectorPort_.reset();
    return 0;
}

}  // namespace vt::dev
