#include "collection/open_door_records.h"

#include "collection/collection_buffer.h"
#include "vantrel.h"

namespace vt {
namespace {

constexpr int kFirstOpeningKind = 2;
constexpr int kLastOpeningKind = 10;

bool validDate(int month, int day, int minute) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && minute <= 59;  // the hour is not checked
}

}  // namespace

int16_t NextOpenDoorRecord(int16_t* header, int16_t* headerPair, int16_t* kind, int16_t* when, int16_t* lockBytes) {
    CollectionState& c = Collection();
    if (c.cursor > kRecordLimit) return VT_DATA_CARD_READ_OVER;
    for (; c.cursor < kRecordLimit; c.cursor = static_cast<int16_t>(c.cursor + kRecordSize)) {
        const uint8_t* r = c.buffer.data() + c.cursor;
        int opening = r[5] >> 4;
        if (opening < kFirstOpeningKind || opening > kLastOpeningKind) continue;
        *header = static_cast<int16_t>(c.headerByte);
        for (int i = 0; i < 6; ++i) headerPair[i] = static_cast<int16_t>(c.headerPair[i]);
        *kind = static_cast<int16_t>(opening);
        for (int i = 0; i < 4; ++i) lockBytes[i] = r[i];
        when[0] = r[4];
        when[1] = r[5] & 0x0F;
        when[2] = r[6];
        when[3] = r[7];
        when[4] = r[8];
        if (!validDate(when[1], when[2], when[4])) continue;
        when[0] = static_cast<int16_t>(when[0] + 2000);
        c.cursor = static_cast<int16_t>(c.cursor + kRecordSize);
        return VT_OK;
    }
    return VT_DATA_CARD_READ_OVER;
}

}  // namespace vt
