// The contact reader library on a PC/SC contact reader of the ACR38/ACR39 family
// (or one that takes the same memory-card commands, hardware/pcsc/card_commands.h): SLE4442
// cards and 2-wire EEPROM cards (24C64). The reader of a port (ic_init's index
// + 1) is chosen as hardware/pcsc/reader_for_port.h says; the baud rate means nothing here.
//
// A handle holds a context from ic_init to ic_exit; the first card operation
// connects to the card, exclusively, and the connection lasts until ic_exit, so a
// PSC presented stays valid for the writes that follow (pcscd powers a card off
// soon after its last connection closes). SELECT CARD TYPE is sent once per
// connection and card type; it resets the card, so the PSC is presented after it.
// ic_exit powers a card that was given a PSC down (SCARD_UNPOWER_CARD), which
// closes it for writing; any other card is left as it is. Every command is
// bounded (kMemoryBound, pcsc_session.h).
//
// csc_4442 first reads the card's error counter and presents nothing to a card
// that shows a failed presentation (counter other than 07): one wrong code from
// this library, from a card of another system, is the most it ever costs a card,
// so such a card is never locked for good here. A reader that cannot read the
// counter gets the code presented as before. PRESENT CODE is accepted only with
// the answer 90 07; 90 00 is not success.
//
// dv_beep does nothing: readers of this family have no buzzer.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>

#include "interfaces/contact_reader_library.h"
#include "hardware/pcsc/pcsc_session.h"

namespace vt::dev {

class PcscContactReader final : public ContactReaderLibrary {
public:
    // Non-zero results.
    enum : int16_t {
        kNoAnswer = 1,     // unknown handle, pcscd or the reader gone
        kNoCard = 2,       // no card, or not the card type the operation needs
        kBadAddress = 3,   // outside the card's memory, or a PSC of the wrong length
        kCardRefused = 4,  // PSC refused or not presented, write refused
        kCardFailed = 5,   // any other failed exchange
    };

    int32_t ic_init(int16_t portIndex, int32_t baud) override;
    int16_t get_status(int32_t handle, int16_t* status) override;
    int16_t srd_4442(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) override;
    int16_t swr_4442(int32_t handle, int16_t address, int16_t length, const uint8_t* buffer) override;
    int16_t csc_4442(int32_t handle, int16_t length, const uint8_t* psc) override;
    int16_t dv_beep(int32_t handle, int16_t time) override;
    int16_t ic_exit(int32_t handle) override;
    int16_t chk_24c64(int32_t handle) override;
    int16_t srd_24c64(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) override;

    std::size_t openReaders() const { return open_.size(); }

private:
    struct OpenReader {
        int port = 0;
        std::string reader;
        std::unique_ptr<pcsc::Context> context;
        std::unique_ptr<pcsc::Card> card;
        uint8_t cardType = 0;         // selected on this connection; 0: none yet
        bool codePresented = false;   // a PSC was presented since the card type was selected
    };
    OpenReader* find(int32_t handle);
    // Connects when needed and selects the card type: 0 or a failure result.
    int16_t ready(OpenReader& r, uint8_t cardType);
    int16_t failed(OpenReader& r, const pcsc::Answer& answer);
    // Reads or writes memory in pieces of at most kMaxTransfer bytes.
    int16_t readMemory(OpenReader& r, int address, std::span<uint8_t> out);
    int16_t writeMemory(OpenReader& r, int address, std::span<const uint8_t> in);

    std::map<int32_t, OpenReader> open_;
    int32_t nextHandle_ = 0x5C01;
};

}  // namespace vt::dev
