// The card-making exports: one per card kind, all with the same eleven slots.
// Each reduces the caller's years by 2000 in place, lays out the record of its
// kind (card_kinds.h) and hands it to the writer of the session's card technology.
// They are made from their declarations in vantrel.h, which name the kind.
#include "cards/card_drivers.h"
#include "cards/card_kinds.h"
#include "session/export_guard.h"
#include "vantrel.h"

namespace {

vt_result makeCard(uint8_t kind, int16_t *cardId, int32_t areaNo, const int16_t *areaList1,
                   const int16_t *areaList2, const int16_t *rooms, int32_t copyFlag, const int16_t *cardInfo,
                   const int16_t *auxList, int16_t *startTime, int16_t *endTime) {
    const vt::BuilderSlots slots =
        vt::ExportSlots(areaNo, areaList1, areaList2, rooms, copyFlag, cardInfo, auxList, startTime, endTime);
    return vt::Guarded(VT_ENCODER_CONN, [&] {
        vt::CardRecord record = vt::BuildCardRecord(kind, slots);
        return vt::WriteCardRecord(cardId, record.data(), kind);
    });
}

constexpr bool hasLayout(int kind) {
    const vt::CardKindRow *row = vt::FindCardKind(kind);
    return row && row->layout;
}

}  // namespace

// The undefined-behaviour sanitizer (built with the address sanitizer here) stops
// the compiler from taking an address for non-null, so the check cannot be a
// constant there: the other builds make it.
#if defined(__SANITIZE_ADDRESS__)
#define VT_CHECK_LAYOUT(name, kind)
#else
#define VT_CHECK_LAYOUT(name, kind) \
    static_assert(hasLayout(kind), #name " is declared for a kind without a layout in card_kinds.h");
#endif

#define VT_DEFINE_BUILDER(name, kind)                                                                      \
    VT_CHECK_LAYOUT(name, kind)                                                                            \
    vt_result name(int16_t *cardId, void *, int32_t areaNo, const int16_t *areaList1,                     \
                   const int16_t *areaList2, const int16_t *rooms, int32_t copyFlag, const int16_t *cardInfo, \
                   const int16_t *auxList, int16_t *startTime, int16_t *endTime) {                         \
        return makeCard(kind, cardId, areaNo, areaList1, areaList2, rooms, copyFlag, cardInfo, auxList,    \
                        startTime, endTime);                                                               \
    }

#include "builder_exports.inc"

#undef VT_DEFINE_BUILDER

vt_result MakeSealCard(int16_t *, void *, int32_t, const int16_t *, const int16_t *, const int16_t *, int32_t,
                       const int16_t *, const int16_t *, int16_t *, int16_t *) {
    return VT_NOT_SUPPORTED;
}

vt_result PMSifEncodeGuestCardData(void *, void *, void *, void *, void *, void *) { return VT_OK; }
