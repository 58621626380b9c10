#include "collection/data_card_reading.h"

#include <array>

#include "cards/card_drivers.h"
#include "collection/collection_buffer.h"
#include "collection/collector_exchange.h"
#include "collection/pause.h"
#include "interfaces/contact_reader_library.h"
#include "drivers/mifare_card_session.h"
#include "drivers/sle4442_driver.h"
#include "interfaces/collector_frame.h"
#include "session/port_discovery.h"
#include "session/session.h"
#include "vantrel.h"

namespace vt {
namespace {

// The 24C64 reader delivers this much of the card, from address 0.
constexpr int16_t k24c64ReadLength = 2049;
constexpr int16_t kReaderBeepTime = 15;
constexpr int16_t kDataCardBeepSuccess = 3;

// The upload command: 53 03 00 09 00 09.
const std::array<uint8_t, 1> kUploadParameters = {0x00};

// The AT88RF256 reader's port, closed when the guard goes or at close().
class At88rf256Port {
public:
    At88rf256Port(dev::LockDeviceLibrary& lib, int16_t port) : lib_(lib) { lib_.AT88RF256_12_OpenCommPort(port); }
    ~At88rf256Port() { close(); }
    At88rf256Port(const At88rf256Port&) = delete;
    At88rf256Port& operator=(const At88rf256Port&) = delete;
    void close() {
        if (open_) lib_.AT88RF256_12_CloseCommPort();
        open_ = false;
    }

private:
    dev::LockDeviceLibrary& lib_;
    bool open_ = true;
};

// The contact reader opened by the contact card driver's steps, released (the
// shared handle back to 0) when the guard goes.
class ContactReaderRelease {
public:
    ContactReaderRelease() = default;
    ~ContactReaderRelease() { IcClose(); }
    ContactReaderRelease(const ContactReaderRelease&) = delete;
    ContactReaderRelease& operator=(const ContactReaderRelease&) = delete;
};

}  // namespace

int16_t UploadFromCollector(dev::LockDeviceLibrary& lib) {
    int16_t found = FindCollector();
    if (found != VT_OK) return found;
    Pause(10);
    CollectorPort port(lib, Session().discoveredPort);
    int16_t sent = SendFrame(lib, dev::CollectorFrame(dev::kCollectorUpload, kUploadParameters));
    if (sent != 1) return sent;
    int16_t received = lib.PDA_RcvOpenDoorData(Collection().buffer.data());
    // Whatever the receive left in the buffer becomes the log, even when it failed.
    CompleteCollection();
    return received;
}

int16_t Read24c64DataCard() {
    dev::ContactReaderLibrary& reader = dev::ContactReader();  // the contact card driver's
    ContactReaderRelease release;
    if (IcOpen() != VT_OK) return VT_ENCODER_CONN;  // ic_init on the session port, get_status
    const int32_t handle = ContactReaderHandle();
    // (The busy cursor shown here on a desktop has no counterpart in a library.)
    if (reader.chk_24c64(handle) != 0) return VT_CARD_USE_FOR_SYS;
    if (reader.srd_24c64(handle, 0, k24c64ReadLength, Collection().buffer.data()) != 0) return VT_CARD_USE_FOR_SYS;
    CompleteCollection();
    reader.dv_beep(handle, kReaderBeepTime);
    return VT_OK;
}

int16_t ReadAt88rf256DataCard(dev::LockDeviceLibrary& lib) {
    AdoptDiscoveredLockDevicePort();  // a discovery failure is no error here
    At88rf256Port port(lib, Session().port);
    int16_t r = lib.AT88RF256_12_ReadDataCard(Collection().buffer.data());
    if (r != 1) return r;
    lib.AT88RF256_12_Beep(kDataCardBeepSuccess);
    port.close();
    CompleteCollection();
    return VT_OK;
}

void ResetMifareReader(int port, dev::Rc500Library& reader) {
    MifareCardSession session(port, reader);  // init now; reset, close and exit when it goes
}

int16_t ReadMifareDataCard(dev::LockDeviceLibrary& lib, dev::Rc500Library& reader) {
    lib.M1_OpenCommPort(Session().port);
    int16_t r = lib.M1_ReadDataCard(Collection().buffer.data());
    lib.M1_CloseCommPort();
    ResetMifareReader(Session().port, reader);
    if (r != 1) return r;
    CompleteCollection();
    return VT_OK;
}

int16_t ReadLockLog(const CollectionDevices& devices) {
    if (UploadFromCollector(devices.lockDevice) == VT_OK) return VT_OK;
    return ReadTechnologyDataCard(devices);
}

}  // namespace vt
