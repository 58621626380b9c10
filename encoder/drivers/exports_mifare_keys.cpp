// Not built yet: answers "not supported" (-9).
#include "vantrel.h"

vt_result M1EncryptCard_fx(int16_t *) { return VT_NOT_SUPPORTED; }

vt_result M1RestoreCard_fx(int16_t *) { return VT_NOT_SUPPORTED; }

vt_result M1_ReadSn(int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MF_EraseA1208Eep(void) { return VT_NOT_SUPPORTED; }

