#include "drivers/sle4442_driver.h"

#include <array>

#include "cards/card_image.h"
#include "cards/card_placement.h"
#include "cards/card_kinds.h"
#include "cards/protection.h"
#include "cards/site_constants.h"
#include "interfaces/contact_reader_library.h"
#include "session/session.h"
#include "vantrel.h"

namespace vt {
namespace {

constexpr int32_t kReaderBaud = 9600;
constexpr std::size_t kIdentity = kSle4442IdentityOffset;
constexpr int16_t kBeepTime = 15;

using CardBytes = std::array<uint8_t, kSle4442ReadLength>;

// The card memory at 32..63 as read once by the operation under way: the empty
// check, the identity, the PSC step and the clear all look at these bytes (the
// reader holds the card exclusively, so it cannot change in between).
CardBytes sharedBuffer;

dev::ContactReaderLibrary& reader() { return dev::ContactReader(); }

bool readCard(CardBytes& buf) {
    return reader().srd_4442(ContactReaderHandle(), kSle4442ImageAddress, kSle4442ReadLength, buf.data()) == 0;
}

bool identityCheckHolds(const CardBytes& buf) { return Crc8Maxim(&buf[kIdentity], 3) == buf[kIdentity + 3]; }

// Releases the reader on every way out of an operation.
class ReaderRelease {
public:
    ReaderRelease() = default;
    ~ReaderRelease() { IcClose(); }
    ReaderRelease(const ReaderRelease&) = delete;
    ReaderRelease& operator=(const ReaderRelease&) = delete;
};

}  // namespace

int32_t& ContactReaderHandle() {
    static int32_t handle = 0;
    return handle;
}

int16_t IcOpen() {
    ContactReaderHandle() = reader().ic_init(static_cast<int16_t>(Session().port - 1), kReaderBaud);
    if (ContactReaderHandle() == 0) return VT_ENCODER_CONN;
    int16_t status = 0;
    if (reader().get_status(ContactReaderHandle(), &status) != 0) return VT_ENCODER_CONN;
    return VT_OK;
}

int16_t IcClose() {
    if (ContactReaderHandle() == 0) return VT_COM_PORT_OPEN_ERROR;
    reader().ic_exit(ContactReaderHandle());
    ContactReaderHandle() = 0;
    return VT_OK;
}

bool IcReadCard() {
    // The platform's wait cursor is left out: the library has no window system here.
    return ContactReaderHandle() != 0 && readCard(sharedBuffer);
}

int16_t IcCheckEmpty() {
    if (!identityCheckHolds(sharedBuffer)) return VT_CARD_USE_FOR_SYS;
    CardBytes image = sharedBuffer;
    UnscrambleImage(image.data(), kProtectedLength);
    return image[0] == kEmptyMarker ? kStatusCardEmpty : static_cast<int16_t>(VT_CARD_NOT_EMPTY);
}

int16_t IcReadIdentity(int16_t* identity) {
    if (!identityCheckHolds(sharedBuffer)) return VT_CARD_USE_FOR_SYS;
    for (std::size_t i = 0; i < 4; ++i) identity[i] = sharedBuffer[kIdentity + i];
    return VT_OK;
}

int16_t IcVerifyPsc() {
    if (!identityCheckHolds(sharedBuffer)) return VT_CARD_USE_FOR_SYS;
    const auto& k = Site().pscConstant;
    std::array<uint8_t, 3> psc{};
    for (std::size_t i = 0; i < psc.size(); ++i) psc[i] = sharedBuffer[kIdentity + i] ^ k[i];
    if (reader().csc_4442(ContactReaderHandle(), static_cast<int16_t>(psc.size()), psc.data()) != 0) return VT_PASS_ERROR;
    return VT_OK;
}

int16_t IcWriteRecord(int16_t* identity, int16_t* record, uint8_t kind) {
    ReaderRelease release;
    if (int16_t r = IcOpen(); r != VT_OK) return r;
    if (!IcReadCard()) return VT_CARD_PLACE;
    if (kind != kKindSystem) {
        if (int16_t r = IcCheckEmpty(); r != kStatusCardEmpty) return r;
    }
    if (IcReadIdentity(identity) != VT_OK) return VT_CARD_PLACE;
    if (int16_t r = IcVerifyPsc(); r != VT_OK) return r;

    CardImage image = ProtectRecord(record, Session().systemPassword, kind, static_cast<uint8_t>(identity[0] & 0xFF));
    if (reader().swr_4442(ContactReaderHandle(), kSle4442ImageAddress, kSle4442WriteLength, image.data()) != 0)
        return VT_READ_WRITE_ERROR;
    reader().dv_beep(ContactReaderHandle(), kBeepTime);
    return VT_OK;
}

int16_t IcReadRecord(int16_t* record) {
    ReaderRelease release;
    if (int16_t r = IcOpen(); r != VT_OK) return r;
    CardBytes buf{};
    if (!readCard(buf)) return VT_CARD_PLACE;
    UnscrambleImage(buf.data(), kProtectedLength);
    if (!VerifyRecordCheck(buf.data(), buf[kIdentity])) return VT_CARD_USE_FOR_SYS;
    for (std::size_t i = 0; i < buf.size(); ++i) record[i] = buf[i];
    return VT_OK;
}

int16_t IcClearCard(int16_t* identity) {
    ReaderRelease release;
    if (int16_t r = IcOpen(); r != VT_OK) return r;
    if (!IcReadCard() || IcReadIdentity(identity) != VT_OK) return VT_COM_PORT_OPEN_ERROR;
    if (IcVerifyPsc() != VT_OK) return VT_PASS_ERROR;
    CardBytes image = sharedBuffer;
    UnscrambleImage(image.data(), kProtectedLength);
    // The empty image keeps the previous bytes 16..24 (password, kind) and 27.
    LayEmptyMarker(image.data());
    SetRecordCheck(image.data(), static_cast<uint8_t>(identity[0] & 0xFF));
    ScrambleImage(image.data(), kProtectedLength);
    if (reader().swr_4442(ContactReaderHandle(), kSle4442ImageAddress, kSle4442WriteLength, image.data()) != 0)
        return VT_READ_WRITE_ERROR;
    return VT_OK;
}

}  // namespace vt
