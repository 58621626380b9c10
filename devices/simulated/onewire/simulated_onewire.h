// The 1-Wire library over the simulated workstation: the adapter and the key
// live in the device folder (OneWireStation); the open session and where the key
// stands in its 1-Wire conversation live here.
#pragma once

#include <map>
#include <optional>

#include "interfaces/onewire_library.h"
#include "simulated/onewire/onewire_station.h"

namespace vt::dev {

class SimulatedOneWire : public OneWireLibrary {
public:
    int32_t TMExtendedStartSession(int16_t portNumber, int16_t portType, void* reserved) override;
    int16_t TMSetup(int32_t session) override;
    int16_t TMTouchReset(int32_t session) override;
    int16_t TMTouchByte(int32_t session, int16_t byte) override;
    int16_t TMEndSession(int32_t session) override;

    std::size_t openSessions() const { return sessions_.size(); }

private:
    // Where the key stands after the last reset.
    enum class KeyState { Idle, AwaitingRomCommand, SendingRom };
    struct Session {
        int port;
        int type;
        KeyState key = KeyState::Idle;
        RomNumber sending{};  // the number being sent (a corrupted bit included)
        std::size_t next = 0; // next byte of it
    };
    bool adapterPresent(const nlohmann::json& doc, const Session& s) const;
    int16_t touchReset(int32_t session);
    int16_t touchByte(int32_t session, int16_t byte);

    std::map<int32_t, Session> sessions_;
    int32_t nextHandle_ = 0x7701;
};

}  // namespace vt::dev
