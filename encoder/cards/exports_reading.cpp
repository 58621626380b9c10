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
    const int16_t technology = vt::Session().technology;
    switch (technology) {
        case vt::kTechSle4442:  // the contact card identity at addresses 60-63
            for (int i = 0; i < 4; ++i) cardId[i] = record[28 + i];
            break;
        case vt::kTechT5557:  // image bytes 25-26 carry the identity
            for (int i = 0; i < 4; ++i) cardId[i] = 0;
            cardId[0] = record[25];
            cardId[1] = record[26];
            break;
        default:  // Mifare: the reader reported the serial itself
            break;
    }
    vt::ReadSlots out{areaNo, areaList1, areaList2, rooms, copyFlag, cardKind, startTime, endTime};
    return vt::DecodeCardRecord(record.data(), technology == vt::kTechMifare, out);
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
