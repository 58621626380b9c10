// The lock log exports: ReadDataCard, ReadOneOpenDoorRecord, PDA_SetTime,
// PDA_SetRoomNumber. Nothing may escape into the C interface.
#include "collection/collector_programming.h"
#include "collection/data_card_reading.h"
#include "collection/open_door_records.h"
#include "session/export_guard.h"
#include "vantrel.h"

vt_result ReadDataCard(void *) {
    return vt::Guarded(VT_ENCODER_CONN, [] { return vt::ReadLockLog(); });
}

vt_result ReadOneOpenDoorRecord(int16_t *header, void *, void *, void *, int16_t *headerPair, int16_t *kind,
                                int16_t *when, int16_t *lockBytes) {
    if (!header || !headerPair || !kind || !when || !lockBytes) return VT_PARAMETER_INVALID;
    return vt::NextOpenDoorRecord(header, headerPair, kind, when, lockBytes);
}

vt_result PDA_SetTime(int16_t *dateTime) {
    if (!dateTime) return VT_PARAMETER_INVALID;
    return vt::Guarded(VT_CORRESPONDENCE, [&] { return vt::SetCollectorClock(dateTime); });
}

vt_result PDA_SetRoomNumber(int16_t *room) {
    if (!room) return VT_PARAMETER_INVALID;
    return vt::Guarded(VT_CORRESPONDENCE, [&] { return vt::SetCollectorRoom(room); });
}
