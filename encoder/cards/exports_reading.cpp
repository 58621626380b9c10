// ReadCard: reads the card on the encoder with the session's technology and
// decodes it into the builders' slots. ClearCardData: writes the empty card image.
#include "cards/card_drivers.h"
#include "cards/card_record.h"
#include "session/session.h"
#include "session/export_guard.h"
#include "vantrel.h"

namespace {

vt_result readCard(int16_t *cardId, int16_t *areaNo, int16_t *areaList1, int16_t *areaList2, int16_t *rooms,
                   int16_t *copyFlag, int16_t *cardKind, int16_t *startTime, int16_t *endTime) {
    vt::CardRecord record{};
    if (int16_t r = vt::ReadCardRecord(cardId, record.data()); r != VT_OK) return r;
    const bool extension = vt::CardDriverOf(vt::Session().technology)->storesExtension;
    vt::ReadSlots out{areaNo, areaList1, areaList2, rooms, copyFlag, cardKind, startTime, endTime};
    return vt::DecodeCardRecord(record.data(), extension, out);
}

}  // namespace

vt_result ReadCard(int16_t *cardId, void *, int16_t *areaNo, int16_t *areaList1, int16_t *areaList2,
                   int16_t *rooms, int16_t *copyFlag, int16_t *cardKind, void *, int16_t *startTime,
                   int16_t *endTime) {
    return vt::Guarded(VT_ENCODER_CONN, [&] {
        return readCard(cardId, areaNo, areaList1, areaList2, rooms, copyFlag, cardKind, startTime, endTime);
    });
}

vt_result ClearCardData(int16_t *cardId) {
    return vt::Guarded(VT_ENCODER_CONN, [&] { return vt::ClearCard(cardId); });
}
