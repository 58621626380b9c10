// Placeholder until the bridge stand-ins exist: nothing is ever attached.
#include "session/port_discovery.h"

#include "session/session.h"

namespace vt {

int BridgePortLookup(const std::string&) { return -1; }

int16_t EncoderPortDiscovery(std::string*) { return -2; }

bool AdoptDiscoveredLockDevicePort() {
    std::string found;
    if (EncoderPortDiscovery(&found) != 1) return false;
    if (found != kDescMifareLock && found != kDescTemicLock) return false;
    Session().port = static_cast<uint8_t>(Session().discoveredPort & 0xFF);
    return true;
}

}  // namespace vt
