#include "drivers/mifare_card_session.h"

#include "session/port_discovery.h"
#include "session/session.h"
#include "vantrel.h"

namespace vt {
namespace {

constexpr uint8_t kRequestAll = dev::kRc500RequestAll;
// The signal the encoder gives after a successful write.
constexpr uint8_t kAlarm[4] = {1, 37, 3, 1};

}  // namespace

MifareCardSession::MifareCardSession(int port, dev::Rc500Library& reader) : reader_(reader) { open(port); }

MifareCardSession::~MifareCardSession() {
    if (!open_) return;
    reader_.RC500_232_reset(0);
    reader_.RC500_232_close();
    reader_.RC500_232_exit();
}

void MifareCardSession::open(int port) {
    reader_.RC500_232_init(port, kMifareBaud);
    open_ = true;
}

bool MifareCardSession::configure() { return reader_.RC500_232_config() == dev::kRc500Ok; }

int16_t MifareCardSession::configureWithRecovery() {
    if (configure()) return VT_OK;
    reader_.RC500_232_close();
    reader_.RC500_232_exit();
    open_ = false;
    if (!AdoptDiscoveredLockDevicePort()) return VT_ENCODER_CONN;
    open(Session().port);
    return configure() ? VT_OK : VT_ENCODER_CONN;
}

int16_t MifareCardSession::selectCard(MifareUid& serial) {
    uint8_t answer[4] = {};
    uint32_t value = 0;
    if (reader_.RC500_232_request(kRequestAll, answer) != dev::kRc500Ok) return VT_CARD_PLACE;
    if (reader_.RC500_232_anticoll(0, &value) != dev::kRc500Ok) return VT_CARD_PLACE;
    if (reader_.RC500_232_select(value, answer) != dev::kRc500Ok) return VT_CARD_TYPE_ERROR;
    for (int i = 0; i < 4; ++i) serial[i] = static_cast<uint8_t>(value >> (8 * i));
    return VT_OK;
}

int16_t MifareCardSession::reselect(const MifareUid& serial) {
    reader_.RC500_232_reset(0);
    reader_.RC500_232_close();
    if (!configure()) return VT_ENCODER_CONN;
    MifareUid now;
    if (int16_t r = selectCard(now); r != VT_OK) return r;
    return static_cast<int16_t>(now == serial ? VT_OK : VT_CARD_PLACE);
}

int16_t MifareCardSession::authenticate(uint8_t sector, const MifareKey& key) {
    switch (reader_.RC500_232_authkey(dev::kRc500KeyA, sector, key.data())) {
        case dev::kRc500Ok: return VT_OK;
        case dev::kRc500Transfer: return VT_READ_WRITE_ERROR;
        default: return VT_PASS_ERROR;
    }
}

bool MifareCardSession::readBlock(int block, uint8_t* data) {
    if (block < 0 || block > 255) return false;
    return reader_.RC500_232_read(static_cast<uint8_t>(block), data) == dev::kRc500Ok;
}

bool MifareCardSession::writeBlock(int block, const uint8_t* data) {
    if (block < 0 || block > 255) return false;
    return reader_.RC500_232_write(static_cast<uint8_t>(block), data) == dev::kRc500Ok;
}

void MifareCardSession::signalSuccess() { reader_.RC500_232_alarm(kAlarm[0], kAlarm[1], kAlarm[2], kAlarm[3]); }

void StoreSerial(int16_t* identity, const MifareUid& serial) {
    for (int i = 0; i < 4; ++i) identity[i] = serial[i];
    for (int i = 4; i < 8; ++i) identity[i] = 0;
}

}  // namespace vt
