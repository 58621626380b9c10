// Not built yet: answers "not supported" (-9).
#include "vantrel.h"

vt_result TM_ReadSn(int16_t *) { return VT_NOT_SUPPORTED; }

