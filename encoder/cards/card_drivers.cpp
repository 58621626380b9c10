// The table of card technologies and the one dispatch on the session's.
#include "cards/card_drivers.h"

#include "cards/card_kinds.h"
#include "cards/card_placement.h"
#include "drivers/mifare_card_io.h"
#include "drivers/sle4442_driver.h"
#include "drivers/t5557_driver.h"
#include "session/session.h"
#include "vantrel.h"

namespace vt {
namespace {

// Technologies 1 and 4 are known to the session but have no card driver in this
// library: the operations below answer -8 (the others, left empty, -9).
int16_t noDriverClear(int16_t*) { return VT_PARAMETER_INVALID; }
int16_t noDriverDataCard(const CollectionDevices&) { return VT_PARAMETER_INVALID; }
int16_t noDriverClose() { return VT_PARAMETER_INVALID; }

// SLE4442: the record's words 28-31 are the contact card identity (addresses 60-63).
int16_t sle4442Read(int16_t* identity, int16_t* record) {
    int16_t r = IcReadRecord(record);
    if (r == VT_OK)
        for (int i = 0; i < 4; ++i) identity[i] = record[kSle4442IdentityOffset + i];
    return r;
}
int16_t sle4442DataCard(const CollectionDevices&) { return Read24c64DataCard(); }

// T5557: the identity is image bytes 25-26.
int16_t t5557Read(int16_t* identity, int16_t* record) {
    int16_t r = T57ReadRecord(record);
    if (r == VT_OK) {
        for (int i = 0; i < 4; ++i) identity[i] = 0;
        identity[0] = record[kWordT5557Identity];
        identity[1] = record[kWordT5557Identity + 1];
    }
    return r;
}
int16_t t5557DataCard(const CollectionDevices& devices) { return ReadAt88rf256DataCard(devices.lockDevice); }

// Nothing of the T5557 encoder or the Mifare reader stays open between calls.
int16_t nothingToClose() { return VT_OK; }

// Mifare: the reader reports the serial itself. System cards keep their record in
// sector 15, whatever the session's sector, which is restored afterwards.
constexpr uint8_t kSystemCardSector = 15;

class SectorOverride {
public:
    explicit SectorOverride(uint8_t sector) : saved_(Session().mifareSector) { Session().mifareSector = sector; }
    ~SectorOverride() { Session().mifareSector = saved_; }
    SectorOverride(const SectorOverride&) = delete;
    SectorOverride& operator=(const SectorOverride&) = delete;

private:
    uint8_t saved_;
};

int16_t mifareReadSystemCard(int16_t* identity, int16_t* record) {
    SectorOverride sector(kSystemCardSector);
    return MifareReadRecord(identity, record);
}
int16_t mifareDataCard(const CollectionDevices& devices) {
    return ReadMifareDataCard(devices.lockDevice, devices.mifareReader);
}

constexpr CardTechnologyDriver kDrivers[] = {
    // code        write               read               system card            clear               data card          close            extension
    {kTechNone1,   nullptr,            nullptr,           nullptr,               &noDriverClear,     &noDriverDataCard, &noDriverClose,  false},
    {kTechSle4442, &IcWriteRecord,     &sle4442Read,      &sle4442Read,          &IcClearCard,       &sle4442DataCard,  &IcClose,        false},
    {kTechT5557,   &T57WriteRecord,    &t5557Read,        &t5557Read,            &T57ClearCard,      &t5557DataCard,    &nothingToClose, false},
    {kTechNone4,   nullptr,            nullptr,           nullptr,               &noDriverClear,     &noDriverDataCard, &noDriverClose,  false},
    {kTechMifare,  &MifareWriteRecord, &MifareReadRecord, &mifareReadSystemCard, &MifareClearRecord, &mifareDataCard,   &nothingToClose, true},
};

// The one answer for what the session's technology cannot do.
template <auto Slot, class... Args>
int16_t callSessionDriver(Args... args) {
    const CardTechnologyDriver* driver = CardDriverOf(Session().technology);
    if (!driver || !(driver->*Slot)) return VT_NOT_SUPPORTED;
    return (driver->*Slot)(args...);
}

}  // namespace

const CardTechnologyDriver* CardDriverOf(int16_t technology) {
    for (const CardTechnologyDriver& driver : kDrivers)
        if (driver.code == technology) return &driver;
    return nullptr;
}

int16_t WriteCardRecord(int16_t* identity, int16_t* record, uint8_t kind) {
    return callSessionDriver<&CardTechnologyDriver::write>(identity, record, kind);
}

int16_t ReadCardRecord(int16_t* identity, int16_t* record) {
    return callSessionDriver<&CardTechnologyDriver::read>(identity, record);
}

int16_t ReadSystemCardRecord(int16_t* identity, int16_t* record) {
    return callSessionDriver<&CardTechnologyDriver::readSystemCard>(identity, record);
}

int16_t ClearCard(int16_t* identity) { return callSessionDriver<&CardTechnologyDriver::clear>(identity); }

int16_t ReadTechnologyDataCard(const CollectionDevices& devices) {
    return callSessionDriver<&CardTechnologyDriver::readDataCard, const CollectionDevices&>(devices);
}

int16_t CloseCardTechnology() { return callSessionDriver<&CardTechnologyDriver::close>(); }

}  // namespace vt
