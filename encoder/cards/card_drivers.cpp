// Placeholder until the card drivers exist: no technology has a driver yet.
#include "cards/card_drivers.h"

#include "session/session.h"

namespace vt {

int16_t WriteCardRecord(int16_t*, int16_t*, uint8_t) { return VT_NOT_SUPPORTED; }

int16_t ReadCardRecord(int16_t*, int16_t*) { return VT_NOT_SUPPORTED; }

int16_t ClearCard(int16_t*) {
    int16_t tech = Session().technology;
    if (tech == kTechNone1 || tech == kTechNone4) return VT_PARAMETER_INVALID;
    return VT_NOT_SUPPORTED;
}

}  // namespace vt
