// The card in one PC/SC reader, looked at without writing it: its answer to
// reset and kind; for a Mifare Classic its UID and which key opens the record
// sector (the transport key, this site's key, the key of card preparation), and
// whether that sector holds a record of this site; for an SLE4442 its error
// counter and identity. Every command sent is listed with its status word and
// round-trip time (key bytes are never shown). The reader is spoken to in its
// profile's dialect, exclusively, and left (powered down when a sector was
// opened, so nothing stays open to other programs).
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace vt::probe {

struct SiteView {
    std::array<uint8_t, 4> systemPassword;  // [SystemInfo] Pass, as the session stores it
    uint8_t sector;                         // [Config] Sector
    std::string source;                     // where they came from, for the report
};

// Writes the report of the card in reader; true when the reader and its card can
// be used by the library as they are (a Mifare Classic with a 4-byte UID that a
// key of this system opens, or an SLE4442 with every attempt of its code left).
bool ProbeCard(const std::string& reader, const SiteView& site, std::ostream& out);

}  // namespace vt::probe
