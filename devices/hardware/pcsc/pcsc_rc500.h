// The Mifare reader library on a PC/SC contactless reader: the reader module's
// operations carried out with the storage-card commands that contactless readers
// share (hardware/pcsc/card_commands.h). The reader of a port is chosen as
// hardware/pcsc/reader_for_port.h says; the baud rate means nothing to a USB reader.
//
// How the module's card session maps onto PC/SC:
//   init       establishes a context and finds the port's reader
//   config     the reader is there (pcscd lists it)
//   request    connects to the card in the reader, exclusively (the reader
//              activates the card); no card = kRc500NoCard
//   anticoll   GET DATA: the UID (of a 7-byte UID, the cascade tag 88 and its first
//              three bytes, as the first anticollision level delivers them)
//   select     the card that answered is a Mifare Classic with that serial
//   authkey    LOAD KEYS into a volatile slot (once per connection and key), then
//              GENERAL AUTHENTICATE; a refusal leaves the card unselected
//   read/write READ BINARY / UPDATE BINARY of one 16-byte block
//   alarm      LED and buzzer on ACR122-class readers (their name says ACR122);
//              nothing on readers without a signal
//   reset      disconnects, resetting the card (it loses its state)
//   close      the reader at rest: disconnects, leaving the card
//   exit       disconnects, resetting the card, and releases the context
// Results: pcscd or the reader missing = kRc500NoReader, no card or the card gone
// = kRc500NoCard, a refused key = kRc500AuthFailed, a refused block =
// kRc500AccessDenied, any other failed exchange (an answer shorter than its
// status word included) = kRc500Transfer.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "interfaces/rc500_library.h"
#include "hardware/pcsc/pcsc_session.h"

namespace vt::dev {

class PcscRc500 final : public Rc500Library {
public:
    uint8_t RC500_232_init(int port, long baud) override;
    uint8_t RC500_232_config() override;
    uint8_t RC500_232_request(uint8_t mode, uint8_t* tagType) override;
    uint8_t RC500_232_anticoll(uint8_t bitCount, uint32_t* serial) override;
    uint8_t RC500_232_select(uint32_t serial, uint8_t* size) override;
    uint8_t RC500_232_authkey(uint8_t mode, uint8_t sector, const uint8_t* key) override;
    uint8_t RC500_232_read(uint8_t block, uint8_t* data) override;
    uint8_t RC500_232_write(uint8_t block, const uint8_t* data) override;
    uint8_t RC500_232_alarm(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
    uint8_t RC500_232_reset(uint8_t milliseconds) override;
    uint8_t RC500_232_close() override;
    uint8_t RC500_232_exit() override;

    // The reader in use since init (empty: none found).
    const std::string& reader() const { return reader_; }

private:
    using Key = std::array<uint8_t, 6>;
    // The result for a failed exchange; the connection is dropped when the card
    // or the reader is gone.
    uint8_t failed(const pcsc::Answer& answer);
    uint8_t failed(LONG rc);
    // The key slot holding key, loading it first when no slot does.
    std::optional<uint8_t> slotFor(const Key& key, uint8_t& result);
    void forgetCard();

    std::optional<pcsc::Context> context_;
    std::string reader_;
    bool open_ = false;
    bool configured_ = false;
    pcsc::Card card_;
    std::optional<uint32_t> serial_;  // from anticollision
    bool selected_ = false;
    std::array<std::optional<Key>, 2> slots_;  // what this connection loaded into the reader's slots
    std::size_t nextSlot_ = 0;
};

}  // namespace vt::dev
