// Not built yet: answers "not supported" (-9).
#include "vantrel.h"

vt_result ReadCard(int16_t *, void *, int16_t *, int16_t *, int16_t *, int16_t *, int16_t *, int16_t *, void *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result ClearCardData(int16_t *) { return VT_NOT_SUPPORTED; }

