// Erasing the EEPROM behind the Mifare lock device's M1 port (MF_EraseA1208Eep).
#pragma once

#include <cstdint>

#include "interfaces/lock_device_library.h"
#include "interfaces/rc500_library.h"

namespace vt {

// Writes 16 zero bytes at every address of devices 0xA2, 0xA4, ... 0xAE on the M1
// port of the session port (three tries per position; the first position that
// fails three times ends the erase), closes the port and resets the Mifare reader
// on the same port. Returns the last write's result unchanged (1: all erased).
int16_t EraseM1Eeprom(dev::LockDeviceEncoders& lockDevice, dev::Rc500Library& reader);

}  // namespace vt
