// Not built yet: answers "not supported" (-9).
#include "vantrel.h"

vt_result ReadDataCard(void *) { return VT_NOT_SUPPORTED; }

vt_result ReadOneOpenDoorRecord(int16_t *, void *, void *, void *, int16_t *, int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result PDA_SetTime(int16_t *) { return VT_NOT_SUPPORTED; }

vt_result PDA_SetRoomNumber(int16_t *) { return VT_NOT_SUPPORTED; }

