// Dispatch of the card record I/O on the session's card technology.
#include "cards/card_drivers.h"

#include "drivers/mifare_card_io.h"
#include "drivers/sle4442_driver.h"
#include "drivers/t5557_driver.h"
#include "session/session.h"
#include "vantrel.h"

namespace vt {

int16_t WriteCardRecord(int16_t* identity, int16_t* record, uint8_t kind) {
    switch (Session().technology) {
        case kTechSle4442:
            return IcWriteRecord(identity, record, kind);
        case kTechT5557:
            return T57WriteRecord(identity, record, kind);
        case kTechMifare:
            return MifareWriteRecord(identity, record, kind);
        default:
            return VT_NOT_SUPPORTED;
    }
}

int16_t ReadCardRecord(int16_t* identity, int16_t* record) {
    switch (Session().technology) {
        case kTechSle4442:
            return IcReadRecord(record);
        case kTechT5557:
            return T57ReadRecord(record);
        case kTechMifare:
            return MifareReadRecord(identity, record);
        default:
            return VT_NOT_SUPPORTED;
    }
}

int16_t ClearCard(int16_t* identity) {
    switch (Session().technology) {
        case kTechNone1:
        case kTechNone4:
            return VT_PARAMETER_INVALID;
        case kTechSle4442:
            return IcClearCard(identity);
        case kTechT5557:
            return T57ClearCard(identity);
        case kTechMifare:
            return MifareClearRecord(identity);
        default:
            return VT_NOT_SUPPORTED;
    }
}

}  // namespace vt
