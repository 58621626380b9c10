#include "simulated/onewire/simulated_onewire.h"

#include "simulated/workstation/device_answer.h"

namespace vt::dev {

bool SimulatedOneWire::adapterPresent(const nlohmann::json& doc, const Session& s) const {
    auto a = doc.find("adapter");
    return a != doc.end() && a->is_object() && a->value("port", -1) == s.port && a->value("type", -1) == s.type;
}

int32_t SimulatedOneWire::TMExtendedStartSession(int16_t portNumber, int16_t portType, void*) {
    if (!sessions_.empty()) return 0;  // the adapter serves one session at a time
    Session s{portNumber, portType};
    bool there = DeviceAnswer(false, [&] { return adapterPresent(DeviceFolder().read(OneWireStation::kDocument), s); });
    if (!there) return 0;
    int32_t handle = nextHandle_++;
    sessions_[handle] = s;
    return handle;
}

int16_t SimulatedOneWire::TMSetup(int32_t session) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return 0;
    return DeviceAnswer<int16_t>(0, [&]() -> int16_t {
        return adapterPresent(DeviceFolder().read(OneWireStation::kDocument), it->second) ? 1 : 0;
    });
}

int16_t SimulatedOneWire::TMTouchReset(int32_t session) {
    return DeviceAnswer<int16_t>(-1, [&] { return touchReset(session); });
}

int16_t SimulatedOneWire::TMTouchByte(int32_t session, int16_t byte) {
    return DeviceAnswer<int16_t>(-1, [&] { return touchByte(session, byte); });
}

int16_t SimulatedOneWire::touchReset(int32_t session) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return -1;
    auto doc = DeviceFolder().read(OneWireStation::kDocument);
    if (!adapterPresent(doc, it->second)) return -1;
    bool keyThere = doc.contains("key") && OneWireStation::romFromJson(doc["key"]);
    it->second.key = keyThere ? KeyState::AwaitingRomCommand : KeyState::Idle;
    return keyThere ? 1 : 0;
}

int16_t SimulatedOneWire::touchByte(int32_t session, int16_t byte) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return -1;
    Session& s = it->second;
    uint8_t sent = static_cast<uint8_t>(byte);
    switch (s.key) {
    case KeyState::Idle:
        return sent;  // nobody pulls the line low
    case KeyState::AwaitingRomCommand: {
        if (sent != kReadRomCommand && sent != kReadRomCommandOld) {
            s.key = KeyState::Idle;  // no other command is modelled: the key waits for a reset
            return sent;
        }
        bool answered = false;
        DeviceFolder().update(OneWireStation::kDocument, [&](nlohmann::json& doc) {
            if (!adapterPresent(doc, s) || !doc.contains("key")) return false;
            auto rom = OneWireStation::romFromJson(doc["key"]);
            if (!rom) return false;
            s.sending = *rom;
            if (auto f = doc.find("faults"); f != doc.end() && f->is_object()) {
                if (auto b = f->find("corruptBit"); b != f->end() && b->is_number_integer()) {
                    int bit = b->get<int>();
                    if (bit >= 0 && bit < 64) s.sending[static_cast<std::size_t>(bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
                    f->erase("corruptBit");
                }
            }
            doc["reads"] = doc.value("reads", 0) + 1;
            answered = true;
            return true;
        });
        s.key = answered ? KeyState::SendingRom : KeyState::Idle;
        s.next = 0;
        return sent;
    }
    case KeyState::SendingRom: {
        // The key is taken away in the middle: the line stays high.
        auto doc = DeviceFolder().read(OneWireStation::kDocument);
        if (!adapterPresent(doc, s) || !doc.contains("key")) {
            s.key = KeyState::Idle;
            return sent;
        }
        uint8_t received = sent & s.sending[s.next++];  // wired AND
        if (s.next == s.sending.size()) s.key = KeyState::Idle;
        return received;
    }
    }
    return sent;
}

int16_t SimulatedOneWire::TMEndSession(int32_t session) { return sessions_.erase(session) ? 1 : 0; }

}  // namespace vt::dev
