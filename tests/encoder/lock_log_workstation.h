// A simulated workstation for the lock log exports: a private device folder, a
// fresh encoder session and collection buffer, pauses recorded instead of slept,
// and helpers to attach the collector and read records.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "simulated/bridge/sim_bridges.h"
#include "collection/collection_buffer.h"
#include "collection/pause.h"
#include "hardware/collector/collector_link.h"
#include "simulated/locklog/collector_station.h"
#include "simulated/locklog/lock_log_image.h"
#include "session/session.h"
#include "support/scratch_dir.h"
#include "vantrel.h"

namespace vt::test {

struct OpenDoorRecord {
    int16_t header = -1;
    std::array<int16_t, 6> headerPair{-1, -1, -1, -1, -1, -1};
    int16_t kind = -1;
    std::array<int16_t, 5> when{-1, -1, -1, -1, -1};
    std::array<int16_t, 4> lockBytes{-1, -1, -1, -1};

    bool operator==(const OpenDoorRecord&) const = default;
};

class LockLogWorkstation : public DeviceFolderFixture {
protected:
    static constexpr int kCollectorPort = 100;  // /dev/ttyUSB0

    void SetUp() override {
        DeviceFolderFixture::SetUp();
        ResetSessionForTesting();
        ResetCollectionForTesting();
        Pauses().clear();
        previousPause_ = SetPauseFunctionForTesting([](int ms) { Pauses().push_back(ms); });
    }
    void TearDown() override {
        SetPauseFunctionForTesting(previousPause_);
        dev::CollectorLinkTimeouts() = dev::CollectorTimeouts{};
        ::unsetenv("VANTREL_DEV_ROOT");
        DeviceFolderFixture::TearDown();
    }

    static std::vector<int>& Pauses() {
        static std::vector<int> pauses;
        return pauses;
    }

    static void attachBridge(const std::string& description, int port) {
        dev::BridgeInfo b;
        b.description = description;
        b.port = port;
        b.vid = dev::kDefaultBridgeVid;
        b.pid = dev::kDefaultBridgePid;
        dev::AttachBridge(dev::DeviceFolder(), b);
    }

    // The simulated collector with its bridge, holding the log given as text.
    static void attachCollector(const std::string& log = "", int port = kCollectorPort) {
        dev::CollectorStation station;
        station.attach(port);
        station.loadLog(dev::ParseLockLog(log).image);
        attachBridge("USB Data Pick Device", port);
    }

    // ReadOneOpenDoorRecord once; the outputs as they stand afterwards.
    static vt_result readRecord(OpenDoorRecord& r) {
        return ReadOneOpenDoorRecord(&r.header, nullptr, nullptr, nullptr, r.headerPair.data(), &r.kind, r.when.data(),
                                     r.lockBytes.data());
    }
    // Every record up to -7.
    static std::vector<OpenDoorRecord> allRecords() {
        std::vector<OpenDoorRecord> out;
        for (OpenDoorRecord r; readRecord(r) == VT_OK; r = {}) out.push_back(r);
        return out;
    }

private:
    PauseFunction previousPause_ = nullptr;
};

}  // namespace vt::test
