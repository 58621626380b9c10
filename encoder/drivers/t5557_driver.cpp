#include "drivers/t5557_driver.h"

#include <array>

#include "cards/card_placement.h"
#include "cards/card_kinds.h"
#include "cards/protection.h"
#include "cards/site_constants.h"
#include "interfaces/lock_device_library.h"
#include "session/port_discovery.h"
#include "session/session.h"
#include "vantrel.h"

namespace vt {
namespace {

constexpr int16_t kReadBlockMode = 3;
constexpr int16_t kWriteBlockMode = 2;
constexpr int16_t kShortBeep = 3;
constexpr int16_t kLongBeep = 12;

using Image = std::array<uint8_t, kProtectedLength>;

dev::LockDeviceLibrary& device() { return dev::LockDevice(); }

// Opens the encoder's device on the session port and checks that the T5557
// reader answers.
int16_t openDevice() {
    int16_t r = device().InitCommDev(static_cast<int16_t>(Session().port - 1));
    if (r != 0) return r;
    std::array<uint8_t, 16> version{};
    r = device().T57_GetRdVer(version.data());
    return r == 1 ? static_cast<int16_t>(VT_OK) : r;
}

// Opening for the writer and the reader: when the reader does not answer on the
// session port, find a lock device through discovery and move there for good.
int16_t openWithRecovery() {
    int16_t r = device().InitCommDev(static_cast<int16_t>(Session().port - 1));
    if (r != 0) return r;
    std::array<uint8_t, 16> version{};
    if (device().T57_GetRdVer(version.data()) == 1) return VT_OK;
    if (!AdoptDiscoveredLockDevicePort()) return VT_ENCODER_CONN;
    device().CloseCommDev(Session().port);
    return openDevice();
}

bool blockCommand(int16_t mode, int block, uint8_t* data) {
    return device().Command57(0, 0, Site().t5557Password.data(), 0, mode, static_cast<int16_t>(block), data) == 0;
}

// Reads blocks 1..7 as they stand (scrambled).
bool readBlocks(Image& image) {
    for (int b = kT5557FirstBlock; b <= kT5557LastBlock; ++b)
        if (!blockCommand(kReadBlockMode, b, &image[static_cast<std::size_t>(T5557BlockOffset(b))])) return false;
    return true;
}

bool writeBlocks(Image& image) {
    for (int b = kT5557FirstBlock; b <= kT5557LastBlock; ++b)
        if (!blockCommand(kWriteBlockMode, b, &image[static_cast<std::size_t>(T5557BlockOffset(b))])) return false;
    return true;
}

// Reads the card's image, unscrambles it and verifies its record check.
int16_t readImage(Image& image) {
    if (!readBlocks(image)) return VT_CARD_PLACE;
    UnscrambleImage(image.data(), image.size());
    return VerifyT5557RecordCheck(image.data()) ? static_cast<int16_t>(VT_OK) : static_cast<int16_t>(VT_CARD_USE_FOR_SYS);
}

// Closes the device on every way out of an operation (by the session port as it
// stands then, which discovery may have changed).
class DeviceRelease {
public:
    DeviceRelease() = default;
    ~DeviceRelease() { device().CloseCommDev(Session().port); }
    DeviceRelease(const DeviceRelease&) = delete;
    DeviceRelease& operator=(const DeviceRelease&) = delete;
};

int16_t writeRecord(int16_t* identity, const int16_t* record, uint8_t kind) {
    if (int16_t r = openWithRecovery(); r != VT_OK) return r;
    Image image{};
    if (int16_t r = readImage(image); r != VT_OK) return r;
    for (int i = 0; i < 4; ++i) identity[i] = 0;
    identity[0] = image[kWordT5557Identity];
    identity[1] = image[kWordT5557Identity + 1];
    const auto& password = Session().systemPassword;
    for (std::size_t i = 0; i < 4; ++i)
        if (image[kWordPassword + i] != password[i]) return VT_PASS_ERROR;
    if (image[0] != kEmptyMarker) return VT_CARD_NOT_EMPTY;

    // Bytes 25-26 keep the card's identity.
    for (std::size_t i = 0; i < kWordT5557Identity; ++i) image[i] = static_cast<uint8_t>(record[i] & 0xFF);
    for (std::size_t i = 0; i < 4; ++i) image[kWordPassword + i] = password[i];
    image[kWordKind] = kind;
    SetT5557RecordCheck(image.data());
    ScrambleImage(image.data(), image.size());
    if (!writeBlocks(image)) return VT_READ_WRITE_ERROR;
    Image check{};
    if (!readBlocks(check)) return VT_READ_WRITE_ERROR;
    return check == image ? static_cast<int16_t>(VT_OK) : static_cast<int16_t>(VT_READ_WRITE_ERROR);
}

}  // namespace

int16_t T57WriteRecord(int16_t* identity, int16_t* record, uint8_t kind) {
    DeviceRelease release;
    int16_t r = writeRecord(identity, record, kind);
    device().AT88RF256_12_Beep(r == VT_OK ? kShortBeep : kLongBeep);
    return r;
}

int16_t T57ReadRecord(int16_t* record) {
    DeviceRelease release;
    if (int16_t r = openWithRecovery(); r != VT_OK) return r;
    Image image{};
    if (int16_t r = readImage(image); r != VT_OK) return r;
    for (std::size_t i = 0; i < image.size(); ++i) record[i] = image[i];
    return VT_OK;
}

int16_t T57ClearCard(int16_t*) {
    DeviceRelease release;
    if (int16_t r = openDevice(); r != VT_OK) return r;
    Image image{};
    if (int16_t r = readImage(image); r != VT_OK) return r;
    if (image[kWordKind] == kKindSystem) return VT_CARD_USE_FOR_SYS;
    // The empty image keeps bytes 16..26: the old password, kind and the identity.
    LayEmptyMarker(image.data());
    SetT5557RecordCheck(image.data());
    ScrambleImage(image.data(), image.size());
    return writeBlocks(image) ? static_cast<int16_t>(VT_OK) : static_cast<int16_t>(VT_READ_WRITE_ERROR);
}

}  // namespace vt
