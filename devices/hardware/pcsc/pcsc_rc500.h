// The Mifare reader library on a PC/SC contactless reader: the reader module's
// operations carried out with the storage-card commands (hardware/pcsc/card_commands.h)
// in the dialect of the reader's family (hardware/pcsc/reader_profiles.h). The
// reader of a port is chosen as hardware/pcsc/reader_for_port.h says; the baud
// rate means nothing to a USB reader.
//
// One card session is one connection to the card, exclusive:
//   init       establishes a context, finds the port's reader and its profile
//   config     the reader is there (pcscd lists it); the connection stays
//   request    connects to the card in the reader (the reader activates it); no
//              card = kRc500NoCard. After reset, reactivates it on the same
//              connection (SCardReconnect, resetting the card)
//   anticoll   GET DATA: the UID (of a 7-byte UID, the cascade tag 88 and its first
//              three bytes, as the first anticollision level delivers them)
//   select     the card that answered is a Mifare Classic with that serial
//   authkey    LOAD KEYS (once per connection and key, into the family's key
//              memory), then the family's AUTHENTICATE; a refusal leaves the card
//              unselected
//   read/write READ BINARY / UPDATE BINARY of one 16-byte block
//   alarm      the family's good-write signal; nothing for a family without one
//   reset      the card is to lose its state: it is reactivated at the next
//              request (nothing is sent now)
//   close      the reader at rest; the connection stays for a following request
//   exit       disconnects and releases the context. A card that opened a sector
//              on this connection is powered off (SCARD_UNPOWER_CARD), so no
//              other program finds the sector open after it; any other card is
//              left as it is (SCARD_LEAVE_CARD)
// Every command is bounded (pcsc_session.h): a card that does not answer in time
// fails the command as a transfer, and the connection is given up.
// Results: pcscd or the reader missing = kRc500NoReader, no card or the card gone
// = kRc500NoCard, a refused key (a status word of the family's refusals) =
// kRc500AuthFailed, a refused block = kRc500AccessDenied, any other failed
// exchange (an answer shorter than its status word, a status word of another
// dialect, no answer within the bound) = kRc500Transfer.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "hardware/pcsc/pcsc_session.h"
#include "hardware/pcsc/reader_profiles.h"
#include "interfaces/rc500_library.h"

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

    // The reader in use since init (empty: none found) and its profile.
    const std::string& reader() const { return reader_; }
    const pcsc::ProfileChoice& profile() const { return profile_; }

private:
    using Key = std::array<uint8_t, 6>;
    // The result for a failed exchange; the connection is dropped when the card
    // or the reader is gone.
    uint8_t failed(const pcsc::Answer& answer);
    uint8_t failed(LONG rc);
    bool refusal(uint16_t sw) const;
    // The key number to authenticate with, loading key first when it is not
    // loaded on this connection.
    std::optional<uint8_t> keyNumberFor(const Key& key, uint8_t keyType, uint8_t& result);
    uint8_t authenticate(uint8_t block, uint8_t keyType, uint8_t keyNumber);
    // The card's state on this connection is gone (reactivated, or the card left).
    void forgetCardState();
    void disconnect();

    std::optional<pcsc::Context> context_;
    std::string reader_;
    pcsc::ProfileChoice profile_{&pcsc::GenericProfile(), {}, {}};
    bool open_ = false;
    bool configured_ = false;
    pcsc::Card card_;
    bool reactivate_ = false;         // reset since the card was activated
    bool sectorOpened_ = false;       // an authentication succeeded on this connection
    std::optional<uint32_t> serial_;  // from anticollision
    bool selected_ = false;
    std::array<std::optional<Key>, 2> loaded_;  // what this connection loaded under the profile's key numbers
    std::size_t nextKey_ = 0;
};

}  // namespace vt::dev
