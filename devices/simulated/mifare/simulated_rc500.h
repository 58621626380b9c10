// The reader library on the simulated workstation: the Mifare encoder and the
// card lying on it live in the device folder (document "mifare"), so every
// operation sees what a test or a person at vtsim has put there. The encoder
// answers only on its own port, at 19200 baud; the card's state (woken,
// selected, authenticated) lasts as long as the card stays in the field.
//
// A card session (RC500_232_init to RC500_232_exit) claims the encoder
// (encoder_claim.h) and keeps the encoder's document in memory: it is loaded at
// the session's first command, looked at again with one stat() per command
// (loaded again only when somebody else wrote it: a card put on or taken off, a
// fault armed with vtsim takes effect at the next command), and written once
// when the session ends, if the session changed it. When somebody else wrote it
// meanwhile, the session's changes are merged onto theirs, not written over
// them (MergeMifareEncoder). A reader that must show every change at once (the
// virtual card of a PC/SC reader, whose card session lasts while a program
// keeps it powered) writes after every command that changes something.
#pragma once

#include <memory>
#include <optional>

#include "simulated/mifare/encoder_claim.h"
#include "simulated/mifare/mifare_classic.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "interfaces/rc500_library.h"
#include "simulated/workstation/device_folder.h"

namespace vt::dev {

class SimulatedRc500 final : public Rc500Library {
public:
    // writeThrough: write the document after every command that changed it,
    // not at the end of the session.
    explicit SimulatedRc500(bool writeThrough = false) : writeThrough_(writeThrough) {}
    // Ends a session left open.
    ~SimulatedRc500() override;
    SimulatedRc500(const SimulatedRc500&) = delete;
    SimulatedRc500& operator=(const SimulatedRc500&) = delete;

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

private:
    // Runs op on the encoder's state when the encoder answers on the open port;
    // op returns the result and sets changed when the state must be written.
    template <class Op>
    uint8_t onEncoder(bool needConfigured, Op&& op);
    // Runs op on the card in the field (with this reader's view of its protocol
    // state); kRc500NoCard when there is none.
    template <class Op>
    uint8_t onCard(Op&& op);
    // Counts a card command against the armed removal fault; true when the card
    // was taken off now.
    bool cardRemovedNow(MifareEncoderState& s, bool& changed);
    // Brings state_ up to what the device folder holds (see above).
    void refresh();
    // Writes state_ when the session changed it.
    void flush();

    const bool writeThrough_;
    bool open_ = false;
    bool configured_ = false;
    int port_ = 0;
    long baud_ = 0;
    std::optional<DeviceFolder> folder_;
    std::unique_ptr<MifareEncoderClaim> claim_;
    // The encoder's document: the version this reader last loaded or wrote
    // (kept between sessions only where it stays exact: the in-memory folder),
    // its state then (base_), and its state with this session's changes (state_).
    DocumentVersion version_;
    MifareEncoderState base_;
    MifareEncoderState state_;
    bool dirty_ = false;  // state_ holds changes not written yet
    MifareClassic1K::Protocol chip_;  // state of the card in the field
    uint64_t placement_ = 0;          // which placement chip_ belongs to
};

}  // namespace vt::dev
