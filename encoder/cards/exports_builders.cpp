// Not built yet: answers "not supported" (-9).
#include "vantrel.h"

vt_result MakeGuestCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeGuestLeaveCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeChiefCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeBuildingCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeFloorCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeCleanDistrictCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeEmergentCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeLongOpenCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeInstallCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeLostCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeTimeCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeDataCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result MakeSealCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t, const int16_t *, const int16_t *, int16_t *, int16_t *) { return VT_NOT_SUPPORTED; }

vt_result PMSifEncodeGuestCardData(void *, void *, void *, void *, void *, void *) { return VT_NOT_SUPPORTED; }

