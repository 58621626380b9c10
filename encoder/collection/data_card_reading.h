// Loading a lock's open-door log into the collection buffer: from the hand-held
// collector first, else from the data card of the session's card technology.
// Every reader runs the completion step (collection_buffer.h) when it delivers,
// and closes every port or reader it opened before it returns.
#pragma once

#include <cstdint>

#include "interfaces/lock_device_library.h"
#include "interfaces/rc500_library.h"

namespace vt {

// The libraries the readers talk to (the process's own unless a test gives
// others). The 24C64 card is read through the contact card driver's reader.
struct CollectionDevices {
    dev::LockDeviceLibrary& lockDevice = dev::LockDevice();
    dev::Rc500Library& mifareReader = dev::Rc500();
};

// ReadDataCard: the collector; when it does not deliver, the data card of the
// session's card technology (card_drivers.h): 2 the 24C64 card, 3 the AT88RF256
// card, 5 the Mifare data card; 1 and 4 -8; anything else -9.
int16_t ReadLockLog(const CollectionDevices& devices = {});

// The collector's upload over its serial link: 1, the discovery's failure, -12
// when the first device found is not the collector, a SendData failure, or the
// receive's result. Runs the completion step once the receive has run, whatever
// it returned.
int16_t UploadFromCollector(dev::LockDeviceLibrary& lib);

// The 24C64 memory card in the contact reader on the session port (2,049 bytes
// from address 0), under the contact card driver's reader handle: 1; -2 reader
// not opened or not answering; -3 not a 24C64 or the read failed.
int16_t Read24c64DataCard();

// The AT88RF256 data card through the lock device library, on the session port
// after adopting the port of a discovered lock device: 1, or the read's result.
int16_t ReadAt88rf256DataCard(dev::LockDeviceLibrary& lib);

// The Mifare data card through the lock device library's M1 port, then the reset
// of the Mifare reader on that port (after every attempt): 1, or the read's result.
int16_t ReadMifareDataCard(dev::LockDeviceLibrary& lib, dev::Rc500Library& reader);

// The Mifare reader reset after the lock device library has used its port:
// RC500_232_init(port, 19200), RC500_232_reset(0), RC500_232_close, RC500_232_exit.
void ResetMifareReader(int port, dev::Rc500Library& reader);

}  // namespace vt
