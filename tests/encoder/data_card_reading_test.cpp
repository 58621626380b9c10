// ReadDataCard: the collector first, then the data card of the session's card
// technology, on the simulated workstation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulated/simulated_backend.h"
#include "collection/data_card_reading.h"
#include "simulated/contact/contact_reader_station.h"
#include "simulated/contact/simulated_contact_reader.h"
#include "encoder/lock_log_workstation.h"
#include "simulated/lockdev/lock_device_station.h"
#include "simulated/lockdev/simulated_lock_device.h"
#include "simulated/locklog/data_card_station.h"
#include "simulated/mifare/mifare_encoder_state.h"

namespace {

using vt::test::OpenDoorRecord;

const char* kLogA = "header 0A 0B 0C\n4 2007-05-22 14:30 01020304\n10 2007-05-23 08:00 05060708\n";
const char* kLogB = "header 1A 1B 1C\n3 2011-11-11 11:11 AABBCCDD\n";

// The Mifare reader library, recording the calls made on it.
class RecordingRc500 : public vt::dev::Rc500Library {
public:
    std::vector<std::string> calls;

    uint8_t RC500_232_init(int port, long baud) override {
        return note("init " + std::to_string(port) + " " + std::to_string(baud));
    }
    uint8_t RC500_232_config() override { return note("config"); }
    uint8_t RC500_232_request(uint8_t, uint8_t*) override { return note("request"); }
    uint8_t RC500_232_anticoll(uint8_t, uint32_t*) override { return note("anticoll"); }
    uint8_t RC500_232_select(uint32_t, uint8_t*) override { return note("select"); }
    uint8_t RC500_232_authkey(uint8_t, uint8_t, const uint8_t*) override { return note("authkey"); }
    uint8_t RC500_232_read(uint8_t, uint8_t*) override { return note("read"); }
    uint8_t RC500_232_write(uint8_t, const uint8_t*) override { return note("write"); }
    uint8_t RC500_232_alarm(uint8_t, uint8_t, uint8_t, uint8_t) override { return note("alarm"); }
    uint8_t RC500_232_reset(uint8_t ms) override { return note("reset " + std::to_string(ms)); }
    uint8_t RC500_232_close() override { return note("close"); }
    uint8_t RC500_232_exit() override { return note("exit"); }

private:
    uint8_t note(std::string call) {
        calls.push_back(std::move(call));
        return 0;
    }
};

class DataCardReading : public vt::test::LockLogWorkstation {
protected:
    static std::vector<uint8_t> image(const char* log) { return vt::dev::ParseLockLog(log).image; }
    static std::vector<int16_t> kinds() {
        std::vector<int16_t> out;
        for (const auto& r : allRecords()) out.push_back(r.kind);
        return out;
    }
    static vt::dev::SimulatedLockDevice& lockDevice() {
        return vt::dev::SimulatedLockDeviceLibrary();
    }
    static vt::dev::SimulatedContactReader& contactReader() {
        return vt::dev::SimulatedContactReaderLibrary();
    }
    static void put24c64(const char* log, int readerPort = 1) {
        vt::dev::ContactReaderStation station;
        station.attach(readerPort);
        vt::dev::Card24c64 card;
        auto bytes = image(log);
        std::copy(bytes.begin(), bytes.end(), card.memory.begin());
        station.insert(card);
    }
};

TEST_F(DataCardReading, TheCollectorDeliversBeforeEncodeInitWithoutTouchingTheCardReader) {
    attachCollector(kLogA);
    put24c64(kLogB);
    EXPECT_EQ(ReadDataCard(nullptr), VT_OK);
    EXPECT_EQ(kinds(), (std::vector<int16_t>{4, 10}));
    EXPECT_EQ(vt::dev::ContactReaderStation().beeps(), 0);
    EXPECT_EQ(vt::dev::CollectorStation().state().uploads, 1);
    EXPECT_FALSE(lockDevice().anyPortOpen() || vt::dev::CollectorPortOpen());
}

TEST_F(DataCardReading, StartBytesAmongStrayBytesBeforeTheUploadAreSkipped) {
    // Noise before every frame of the upload, start bytes and a plausible length
    // and command among it: each false start fails its frame checks and the search
    // goes on from the byte after it.
    attachCollector(kLogA);
    vt::dev::CollectorStation().update([](vt::dev::CollectorState& s) {
        s.faults.strayBytes = 5;
        s.faults.strayPattern = {0x53, 0x53, 0x03, 0x00, 0x09};
        return true;
    });
    EXPECT_EQ(ReadDataCard(nullptr), VT_OK);
    EXPECT_EQ(kinds(), (std::vector<int16_t>{4, 10}));
}

TEST_F(DataCardReading, ResultsByTechnologyWhenNoCollectorDelivers) {
    struct Case {
        int16_t technology;
        vt_result result;
    };
    // Nothing attached at all: each reader finds nothing on its port.
    for (Case c : {Case{0, VT_NOT_SUPPORTED}, Case{1, VT_PARAMETER_INVALID}, Case{2, VT_ENCODER_CONN},
                   Case{3, vt::dev::SimulatedLockDevice::kNoDevice}, Case{4, VT_PARAMETER_INVALID},
                   Case{5, vt::dev::SimulatedLockDevice::kNoDevice}, Case{6, VT_NOT_SUPPORTED}}) {
        vt::Session().technology = c.technology;
        vt::Session().port = 1;
        EXPECT_EQ(ReadDataCard(nullptr), c.result) << "technology " << c.technology;
    }
    EXPECT_FALSE(lockDevice().anyPortOpen() || vt::dev::CollectorPortOpen());
    EXPECT_EQ(contactReader().openReaders(), 0u);
}

TEST_F(DataCardReading, A24c64CardIsReadThroughTheContactReaderAndTheReaderReleased) {
    vt::Session().technology = vt::kTechSle4442;
    vt::Session().port = 1;
    put24c64(kLogB);
    EXPECT_EQ(ReadDataCard(nullptr), VT_OK);
    EXPECT_EQ(kinds(), (std::vector<int16_t>{3}));
    EXPECT_EQ(vt::dev::ContactReaderStation().beeps(), 1);
    EXPECT_EQ(contactReader().openReaders(), 0u);
    EXPECT_EQ(EncodeExit(), VT_COM_PORT_OPEN_ERROR);  // the shared handle is back to 0
}

TEST_F(DataCardReading, TheContactReaderPathFailures) {
    vt::Session().technology = vt::kTechSle4442;
    vt::Session().port = 1;
    vt::dev::ContactReaderStation station;
    station.attach(1);
    EXPECT_EQ(ReadDataCard(nullptr), VT_CARD_USE_FOR_SYS);  // no card: not a 24C64
    station.insert(vt::dev::Sle4442());
    EXPECT_EQ(ReadDataCard(nullptr), VT_CARD_USE_FOR_SYS);  // an SLE4442 card
    put24c64(kLogB);
    vt::dev::ContactReaderFaults faults;
    faults.readsBeforeFailure = 0;
    station.setFaults(faults);
    EXPECT_EQ(ReadDataCard(nullptr), VT_CARD_USE_FOR_SYS);  // the read fails
    faults = {};
    faults.silent = true;
    station.setFaults(faults);
    EXPECT_EQ(ReadDataCard(nullptr), VT_ENCODER_CONN);
    EXPECT_EQ(contactReader().openReaders(), 0u);
    EXPECT_EQ(vt::Collection().cursor, 0);  // no failed read moved the cursor
}

TEST_F(DataCardReading, AnAt88rf256CardIsReadOnTheAdoptedLockDevicePortWithAShortBeep) {
    vt::Session().technology = vt::kTechT5557;
    vt::Session().port = 1;
    attachBridge("TEMIC Card Lock Device", 101);
    vt::dev::TemicEncoderStation encoder;
    encoder.attach(101);
    vt::dev::DataCardStation().put(vt::dev::DataCardSlot::At88rf256, image(kLogA));
    EXPECT_EQ(ReadDataCard(nullptr), VT_OK);
    EXPECT_EQ(vt::Session().port, 101);
    EXPECT_EQ(kinds(), (std::vector<int16_t>{4, 10}));
    EXPECT_EQ(encoder.beeps().shortBeeps, 1);

    vt::dev::DataCardStation().remove(vt::dev::DataCardSlot::At88rf256);
    EXPECT_EQ(ReadDataCard(nullptr), vt::dev::SimulatedLockDevice::kNoDataCard);  // handed on unchanged
    EXPECT_EQ(encoder.beeps().shortBeeps, 1);
    EXPECT_FALSE(lockDevice().anyPortOpen() || vt::dev::CollectorPortOpen());
}

TEST_F(DataCardReading, AnAttachedCollectorHidesTheLockDeviceFromTheDataCardPath) {
    // The collector is found first by discovery (and does not deliver), so the
    // TEMIC encoder's port is not adopted and the read stays on the session port.
    vt::Session().technology = vt::kTechT5557;
    vt::Session().port = 1;
    attachCollector();
    vt::dev::CollectorFaults silent;
    silent.silent = true;
    vt::dev::CollectorStation().setFaults(silent);
    attachBridge("TEMIC Card Lock Device", 101);
    vt::dev::TemicEncoderStation().attach(101);
    vt::dev::DataCardStation().put(vt::dev::DataCardSlot::At88rf256, image(kLogA));
    EXPECT_EQ(ReadDataCard(nullptr), vt::dev::SimulatedLockDevice::kNoDevice);
    EXPECT_EQ(vt::Session().port, 1);
}

TEST_F(DataCardReading, TheMifareReaderIsResetAfterEveryMifareDataCardRead) {
    vt::Session().technology = vt::kTechMifare;
    vt::Session().port = 3;
    const std::vector<std::string> reset = {"init 3 19200", "reset 0", "close", "exit"};
    RecordingRc500 rc500;
    vt::CollectionDevices devices{vt::dev::LockDevice(), rc500};

    // The encoder answers but no data card lies there: the read fails, the reset runs.
    vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [](vt::dev::MifareEncoderState& s) {
        s.port = 3;
        return true;
    });
    EXPECT_EQ(vt::ReadLockLog(devices), vt::dev::SimulatedLockDevice::kNoDataCard);
    EXPECT_EQ(rc500.calls, reset);

    rc500.calls.clear();
    vt::dev::DataCardStation().put(vt::dev::DataCardSlot::Mifare, image(kLogB));
    EXPECT_EQ(vt::ReadLockLog(devices), VT_OK);
    EXPECT_EQ(rc500.calls, reset);
    EXPECT_EQ(kinds(), (std::vector<int16_t>{3}));
    EXPECT_FALSE(lockDevice().anyPortOpen() || vt::dev::CollectorPortOpen());
}

TEST_F(DataCardReading, AFailedUploadStillRewindsTheCursorOverWhatTheBufferHolds) {
    attachCollector(kLogA);
    ASSERT_EQ(ReadDataCard(nullptr), VT_OK);
    ASSERT_EQ(kinds(), (std::vector<int16_t>{4, 10}));

    vt::dev::CollectorFaults silent;
    silent.silent = true;
    vt::dev::CollectorStation().setFaults(silent);
    vt::Session().technology = vt::kTechNone1;
    EXPECT_EQ(ReadDataCard(nullptr), VT_PARAMETER_INVALID);
    EXPECT_EQ(kinds(), (std::vector<int16_t>{4, 10}));  // the same log from its first record again
}

TEST_F(DataCardReading, AFailedDataCardReadLeavesCursorAndHeaderAlone) {
    vt::Session().technology = vt::kTechT5557;
    vt::Session().port = 1;
    vt::dev::TemicEncoderStation().attach(1);
    vt::dev::DataCardStation().put(vt::dev::DataCardSlot::At88rf256, image(kLogA));
    ASSERT_EQ(ReadDataCard(nullptr), VT_OK);
    OpenDoorRecord first;
    ASSERT_EQ(readRecord(first), VT_OK);

    vt::dev::TemicEncoderFaults silent;
    silent.silent = true;
    vt::dev::TemicEncoderStation().setFaults(silent);
    EXPECT_NE(ReadDataCard(nullptr), VT_OK);
    OpenDoorRecord second;
    ASSERT_EQ(readRecord(second), VT_OK);
    EXPECT_EQ(second.kind, 10);
    EXPECT_EQ(second.header, 0x0A);
}

}  // namespace
