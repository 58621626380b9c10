#include "session/system_card.h"

#include "cards/card_drivers.h"
#include "cards/card_kinds.h"
#include "session/session.h"

namespace vt {

int16_t ReadSystemCard(int16_t* out, CardRecordReader read) {
    int16_t identity[kIdentityWords] = {};
    int16_t record[kRecordWords] = {};
    int16_t rc = read(identity, record);
    if (rc != VT_OK) return rc;
    if (record[kWordKind] != kKindSystem) return VT_CARD_USE_FOR_SYS;
    for (int i = 0; i < 4; ++i) {
        out[i] = record[kWordSystemPassword + i];
        Session().systemPassword[i] = static_cast<uint8_t>(record[kWordSystemPassword + i] & 0xFF);
    }
    out[4] = record[kWordSystemPassword + 4];
    return VT_OK;
}

}  // namespace vt
