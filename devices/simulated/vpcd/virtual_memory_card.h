// The card in the simulated contact reader (an SLE4442 or a 24C64), presented as
// a contact reader of the ACR38/ACR39 family presents a memory card: the answer to
// reset the reader reports for it, SELECT CARD TYPE (which resets the card),
// READ MEMORY CARD (an SLE4442 read carries the four protection bytes after the
// data, as some readers send them), READ ERROR COUNTER, PRESENT CODE answering
// 90 and the error counter (07 accepted), WRITE MEMORY CARD.
//
// The virtual reader drives the simulated contact reader library, so the chip's
// rules and the faults armed with vtsim contact hold; a powered card is one open
// reader there (the PSC it accepted lasts until power-off or SELECT CARD TYPE).
// Not offered: writes to a 24C64 and WRITE PROTECTION MEMORY (the simulated
// library has neither; the encoder library uses neither).
#pragma once

#include "simulated/contact/simulated_contact_reader.h"
#include "simulated/vpcd/command_apdu.h"
#include "simulated/vpcd/virtual_card.h"

namespace vt::dev::vpcd {

class VirtualMemoryCard final : public VirtualCard {
public:
    bool present() override;
    Bytes atr() override;
    void powerOn() override;
    void powerOff() override;
    std::optional<Bytes> answer(const Bytes& command) override;

private:
    std::optional<Bytes> selectCardType(const CommandApdu& c);
    std::optional<Bytes> readMemory(const CommandApdu& c);
    std::optional<Bytes> readErrorCounter(const CommandApdu& c);
    std::optional<Bytes> presentCode(const CommandApdu& c);
    std::optional<Bytes> writeMemory(const CommandApdu& c);
    // The SLE4442's error counter as the reader shows it (07, 03, 01, 00).
    static std::optional<uint8_t> errorCounter();
    static Bytes failure(int16_t result);

    SimulatedContactReader reader_;
    int32_t handle_ = 0;
    int port_ = 0;
    uint8_t cardType_ = 0;  // selected since power-on; 0: none
};

}  // namespace vt::dev::vpcd
