// Not built yet: answers "not supported" (-9).
#include "vantrel.h"

vt_result EncodeInit(char *) { return VT_NOT_SUPPORTED; }

vt_result EncodeInit_M1(char *) { return VT_NOT_SUPPORTED; }

vt_result EncodeExit(void) { return VT_NOT_SUPPORTED; }

vt_result ReadSystemPas(int16_t *) { return VT_NOT_SUPPORTED; }

