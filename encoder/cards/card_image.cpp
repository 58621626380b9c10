#include "cards/card_image.h"

#include "cards/card_record.h"
#include "cards/protection.h"

namespace vt {

CardImage ProtectRecord(int16_t* record, const std::array<uint8_t, 4>& password, uint8_t kind, uint8_t id0) {
    for (int i = 0; i < 4; ++i) record[kWordPassword + i] = password[i];
    record[kWordKind] = kind;
    CardImage image;
    for (int i = 0; i < kImageBytes; ++i) image[i] = static_cast<uint8_t>(record[i]);
    SetRecordCheck(image.data(), id0);
    ScrambleImage(image.data(), kProtectedLength);
    return image;
}

bool UnprotectImage(uint8_t* image, uint8_t id0) {
    UnscrambleImage(image, kProtectedLength);
    return VerifyRecordCheck(image, id0);
}

}  // namespace vt
