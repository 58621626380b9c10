// A card of the simulated workstation presented to pcscd through the virtual
// reader (vpcd): the card answers, in the reader's place, the commands a real
// PC/SC reader answers for it (hardware/pcsc/card_commands.h), on the device models of the
// workstation, so every program that watches the device folder sees what a PC/SC
// program did to the card.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::dev::vpcd {

using Bytes = std::vector<uint8_t>;

class VirtualCard {
public:
    virtual ~VirtualCard() = default;

    // Whether the card lies in the reader now (asked between messages).
    virtual bool present() = 0;
    virtual Bytes atr() = 0;
    virtual void powerOn() = 0;
    virtual void powerOff() = 0;
    // The response APDU to a command APDU; nullopt when the card left the field
    // in the middle of it (the reader gets no answer).
    virtual std::optional<Bytes> answer(const Bytes& command) = 0;
};

// A response made of data and a status word.
Bytes Response(uint16_t sw, const Bytes& data = {});

struct ServeOptions {
    std::chrono::milliseconds poll{50};  // how often presence is looked at
    std::atomic<bool>* stop = nullptr;   // ends serving when set
    // Called with every command and its response (nullopt: none), e.g. to count them.
    void (*trace)(void* context, const Bytes& command, const std::optional<Bytes>& response) = nullptr;
    void* traceContext = nullptr;
};

// Presents the card at the reader's address (simulated/vpcd/vpcd_link.h) while it is
// present, leaves when it is not, until stop is set. Returns false with a message
// when the reader cannot be reached.
bool Serve(VirtualCard& card, const std::string& address, const ServeOptions& options, std::string& error);

}  // namespace vt::dev::vpcd
