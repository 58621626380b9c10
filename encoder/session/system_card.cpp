#include "session/system_card.h"

#include "cards/card_drivers.h"
#include "cards/card_kinds.h"
#include "session/session.h"

namespace vt {
namespace {

// System cards keep their record in this Mifare sector.
constexpr uint8_t kSystemCardSector = 15;

// Sets the session's Mifare sector for the duration of one read.
class SectorOverride {
public:
    explicit SectorOverride(uint8_t sector) : saved_(Session().mifareSector) { Session().mifareSector = sector; }
    ~SectorOverride() { Session().mifareSector = saved_; }
    SectorOverride(const SectorOverride&) = delete;
    SectorOverride& operator=(const SectorOverride&) = delete;

private:
    uint8_t saved_;
};

int16_t readRecord(CardRecordReader read, int16_t* identity, int16_t* record) {
    switch (Session().technology) {
        case kTechSle4442:
        case kTechT5557:
            return read(identity, record);
        case kTechMifare: {
            SectorOverride sector(kSystemCardSector);
            return read(identity, record);
        }
        default:
            return VT_NOT_SUPPORTED;
    }
}

}  // namespace

int16_t ReadSystemCard(int16_t* out, CardRecordReader read) {
    int16_t identity[kIdentityWords] = {};
    int16_t record[kRecordWords] = {};
    int16_t rc = readRecord(read, identity, record);
    if (rc != VT_OK) return rc;
    if (record[kWordKind] != kKindSystem) return VT_CARD_USE_FOR_SYS;
    for (int i = 0; i < 4; ++i) {
        out[i] = record[kWordSystemPassword + i];
        Session().systemPassword[i] = static_cast<uint8_t>(record[kWordSystemPassword + i] & 0xFF);
    }
    out[4] = record[kWordSystemPassword + 4];
    return VT_OK;
}

}  // namespace vt
