// The in-memory encoder of portello-load --stub-encoder: a measurement aid, not
// a device. It stands in for the five library functions Portello's lock adapter
// calls (TVantrelExports) and does their work apart from the card I/O: EncodeInit
// reads the system password from Zarimo.ini, MakeGuestCard lays out the guest
// record and protects it (record check, scramble) as the library does, ReadCard
// verifies and decodes it, ClearCardData erases it. The card is one image held in
// memory, with a fixed serial; nothing reaches a serial port or the device folder.
// So a measurement shows Portello's own cost without the simulated workstation's.
#pragma once

#include "adapters/PortelloUnit.h"

namespace portello::load {

// The stand-in's functions. One card for the whole process; the calls are made
// under Portello's request lock, and the stand-in locks its card besides.
TVantrelExports StubEncoderExports();

}  // namespace portello::load
