// Not built yet: answers "not supported" (-9).
#include "vantrel.h"

vt_result Des2(int16_t *, int32_t, int32_t) { return VT_NOT_SUPPORTED; }

