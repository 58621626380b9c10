// One card session on the Mifare encoder, held by an RAII guard: the port is
// opened when the guard is made and the session closed (field reset, reader to
// rest, port released) when it goes, on every path. Each library call that
// touches a Mifare card runs exactly one session: on a PC/SC reader that is one
// connection to the card.
#pragma once

#include <array>
#include <cstdint>

#include "interfaces/mifare_format.h"
#include "interfaces/rc500_library.h"

namespace vt {

using dev::MifareKey;
using dev::MifareUid;  // serial byte 0 = least significant byte

inline constexpr long kMifareBaud = 19200;

class MifareCardSession {
public:
    // RC500_232_init(port, 19200); its result is not examined (a port that
    // failed to open shows as a reader that cannot be configured).
    explicit MifareCardSession(int port, dev::Rc500Library& reader = dev::Rc500());
    // RC500_232_reset(0), RC500_232_close, RC500_232_exit while the port is open.
    ~MifareCardSession();
    MifareCardSession(const MifareCardSession&) = delete;
    MifareCardSession& operator=(const MifareCardSession&) = delete;

    // RC500_232_config: true when the reader is ready.
    bool configure();
    // configure(); when the reader does not answer, releases the port, runs encoder
    // port discovery and, when it adopts the port of a lock device, opens and
    // configures again on it. 1, or -2.
    int16_t configureWithRecovery();
    // Request (all cards) and anticollision (-1), select (-4); 1 with the serial.
    int16_t selectCard(MifareUid& serial);
    // After a refused key: field reset, reader to rest, configure (-2), then
    // selectCard; -1 as well when the card that answers now has another serial
    // than serial (another card was put down).
    int16_t reselect(const MifareUid& serial);
    // Opens the sector with key A: 1; -14 the card refused the key (or left);
    // -5 the exchange failed otherwise (a reader that did not answer in time, or
    // speaks another dialect).
    int16_t authenticate(uint8_t sector, const MifareKey& key);
    bool readBlock(int block, uint8_t* data);
    bool writeBlock(int block, const uint8_t* data);
    // The encoder's success signal.
    void signalSuccess();

private:
    void open(int port);

    dev::Rc500Library& reader_;
    bool open_ = false;
};

// Block numbers of a sector: 4s + 0..2 carry data, 4s + 3 is the trailer.
inline int SectorBlock(uint8_t sector, int index) { return sector * 4 + index; }

// Reports a serial to the caller as 8 words: bytes 0-3, then four zeros.
void StoreSerial(int16_t* identity, const MifareUid& serial);

}  // namespace vt
