// Cards as the card maker prepares them for a site, before this library writes
// any record on them: the SLE4442 card with its identity and PSC, the T5557 card
// with its identity and an empty image carrying the hotel's system password, the
// touch-memory key with its registration number. The library itself never
// prepares cards; the workstation tool and the tests do, and they use the same
// protection as the drivers so the cards are exactly what the drivers expect.
#pragma once

#include <array>
#include <cstdint>

#include "cards/protection.h"
#include "simulated/contact/sle4442_model.h"
#include "simulated/lockdev/t5557_model.h"
#include "simulated/onewire/onewire_station.h"

namespace vt {

using ImageBytes = std::array<uint8_t, kProtectedLength>;  // the protected part, unscrambled

// The empty image of a prepared card: 99, then i at every byte i, bytes 20..23
// the system password.
ImageBytes BlankImage(const std::array<uint8_t, 4>& systemPassword);

// An SLE4442 card with the contact card identity (addresses 60..62, CRC-8 at 63),
// the PSC derived from it with pscConstant, and the blank image at 32..59 with its
// record check. Pass the site's constant for a card of this site, another for a
// card of another system.
dev::Sle4442 PrepareSle4442(const std::array<uint8_t, 3>& identity, const std::array<uint8_t, 3>& pscConstant,
                            const std::array<uint8_t, 4>& systemPassword);

// Puts image (unscrambled, record check still to be made) onto an SLE4442 card's
// memory as the driver would write it, ignoring the PSC (card preparation).
void PutSle4442Image(dev::Sle4442& card, ImageBytes image);

// A T5557 card in password mode (the site's password) with the T5557 identity in
// image bytes 25, 26 and the blank image carrying systemPassword.
dev::T5557 PrepareT5557(const std::array<uint8_t, 2>& identity, const std::array<uint8_t, 4>& systemPassword);

// Puts image (unscrambled; bytes 25, 26 the identity; check still to be made)
// onto blocks 1..7 of a T5557 card.
void PutT5557Image(dev::T5557& card, ImageBytes image);

// The registration number of a touch-memory key: family code, six serial bytes
// (least significant first), CRC-8 of the seven.
dev::RomNumber MakeRomNumber(uint8_t family, const std::array<uint8_t, 6>& serial);

}  // namespace vt
