// The other devices an administrator asks about, from sysfs (bounded reads of
// regular files only): the 1-Wire adapters on the kernel's w1 bus with the keys on
// their lines (registration number, family, CRC-8), and the USB serial bridges
// with their port numbers and identity. /sys, or VANTREL_SYSFS_ROOT.
#pragma once

#include <ostream>

namespace vt::probe {

void ListOneWire(std::ostream& out);
void ListSerialBridges(std::ostream& out);

}  // namespace vt::probe
