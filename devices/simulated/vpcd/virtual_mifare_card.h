// The card lying on the simulated Mifare encoder, presented as a contactless
// PC/SC reader presents a Mifare Classic 1K: the reader's answer to reset for it,
// the storage-card commands (GET DATA, LOAD KEYS into the reader's two volatile
// slots, GENERAL AUTHENTICATE, READ BINARY, UPDATE BINARY of 16-byte blocks) and
// the status words readers give (63 00 for a refused key or block).
//
// The virtual reader drives the simulated encoder's reader module, so every rule
// of the chip and every fault armed with vtsim mifare holds: a powered card is one
// card session on the encoder (powering on activates the card: request,
// anticollision, select); a card that leaves in the middle of a command gets the
// reader no answer. The card is in the reader while one lies on the encoder
// (attached on a port) and the "no card" fault is not armed.
#pragma once

#include <array>
#include <optional>

#include "simulated/mifare/mifare_classic.h"
#include "simulated/mifare/simulated_rc500.h"
#include "simulated/vpcd/command_apdu.h"
#include "simulated/vpcd/virtual_card.h"

namespace vt::dev::vpcd {

class VirtualMifareCard final : public VirtualCard {
public:
    bool present() override;
    Bytes atr() override;
    void powerOn() override;
    void powerOff() override;
    std::optional<Bytes> answer(const Bytes& command) override;

private:
    std::optional<Bytes> getData(const CommandApdu& c);
    std::optional<Bytes> loadKeys(const CommandApdu& c);
    std::optional<Bytes> authenticate(const CommandApdu& c);
    std::optional<Bytes> readBinary(const CommandApdu& c);
    std::optional<Bytes> updateBinary(const CommandApdu& c);
    // The answer for a result of the reader module.
    static std::optional<Bytes> outcome(uint8_t result, const Bytes& data = {});

    SimulatedRc500 module_{true};  // every change shows at once: the card stays powered while a program holds it
    bool open_ = false;
    std::optional<uint32_t> serial_;  // the activated card's serial
    std::array<std::optional<MifareKey>, 2> slots_;  // the reader's volatile key memory
};

}  // namespace vt::dev::vpcd
