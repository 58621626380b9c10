// The guest-card cycle on the simulated Mifare encoder (prepare a factory card,
// clear it, make a guest card, read it back), and the record work alone (build,
// protect, verify, decode) without any card in between.
//
// Each card benchmark runs on the in-memory workstation (file:0, the library's own
// work with the simulated encoder costing next to nothing) and on a private
// file-backed device folder (file:1, what a program on the simulated workstation
// pays: per card session one load of the encoder's document and one write when
// the session changed the card). The counters "loads" and "writes" are the device
// folder's document loads and writes per iteration. None of it is the speed of a
// real encoder on a serial line (bench/pcsc_bench.cpp times the PC/SC path).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "cards/card_image.h"
#include "cards/card_kinds.h"
#include "drivers/mifare_card_io.h"
#include "backend/backend_setting.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "session/session.h"
#include "vantrel.h"
#include "simulated/workstation/device_folder.h"

namespace {

constexpr vt::dev::MifareUid kUid = {0x5C, 0x91, 0x0E, 0xA7};

enum Folder : int64_t { kInMemory = 0, kFileBacked = 1 };

// A device folder of the given kind (a private one on disk) with the encoder on
// COM3 and a Mifare session.
class Workstation {
public:
    explicit Workstation(int64_t kind) {
        if (kind == kFileBacked) {
            std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
            dir_ = pattern;
        }
        ::setenv("VANTREL_DEVICE_DIR", kind == kFileBacked ? dir_.c_str() : vt::dev::kInMemoryDeviceFolder, 1);
        ::setenv("VANTREL_BACKEND", "simulated", 1);
        vt::ResetSessionForTesting();
        vt::EncoderSession& s = vt::Session();
        s.technology = vt::kTechMifare;
        s.port = 3;
        s.mifareSector = 1;
        s.systemPassword = {0xE6, 0x94, 0x2B, 0x7D};
        vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [](vt::dev::MifareEncoderState& st) {
            st = vt::dev::MifareEncoderState{};
            st.port = 3;
            return true;
        });
    }
    ~Workstation() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    void putFactoryCard() const {
        vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [](vt::dev::MifareEncoderState& st) {
            st.placeCard(vt::dev::MifareClassic1K::Factory(kUid));
            return true;
        });
    }

private:
    std::filesystem::path dir_;
};

// Device folder loads and writes per iteration, leaving out what the benchmark
// itself does between iterations.
class FolderTraffic {
public:
    FolderTraffic() : start_(vt::dev::DeviceFolderTrafficSoFar()) {}
    // Around work that is not the benchmark's (laying a card on the encoder).
    void pause() { pausedAt_ = vt::dev::DeviceFolderTrafficSoFar(); }
    void resume() {
        vt::dev::DeviceFolderTraffic now = vt::dev::DeviceFolderTrafficSoFar();
        untimed_.loads += now.loads - pausedAt_.loads;
        untimed_.stores += now.stores - pausedAt_.stores;
    }
    void report(benchmark::State& state) const {
        vt::dev::DeviceFolderTraffic now = vt::dev::DeviceFolderTrafficSoFar();
        auto perIteration = [](uint64_t n) { return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations); };
        state.counters["loads"] = perIteration(now.loads - start_.loads - untimed_.loads);
        state.counters["writes"] = perIteration(now.stores - start_.stores - untimed_.stores);
    }

private:
    vt::dev::DeviceFolderTraffic start_, pausedAt_, untimed_;
};

struct GuestInputs {
    int16_t rooms[12] = {301};
    int16_t info[2] = {0, 0};
    int16_t start[6] = {2007, 5, 22, 14, 0, 0};
    int16_t end[6] = {2007, 5, 23, 12, 0, 0};
};

vt_result makeGuest(int16_t* cardId) {
    GuestInputs in;
    return MakeGuestCard(cardId, nullptr, 0, nullptr, nullptr, in.rooms, 1, in.info, nullptr, in.start, in.end);
}

struct ReadOutputs {
    int16_t cardId[8], areaNo, a1[4], a2[4], rooms[12], copy, kind, start[6], end[6];
    vt_result run() { return ReadCard(cardId, nullptr, &areaNo, a1, a2, rooms, &copy, &kind, nullptr, start, end); }
};

// The full guest-card cycle: prepare a factory card, clear it, make a guest card,
// read it back. (Laying the factory card on the encoder is neither timed nor counted.)
void BM_GuestCardCycle(benchmark::State& state) {
    Workstation ws(state.range(0));
    int16_t prepare[11] = {1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    FolderTraffic traffic;
    for (auto _ : state) {
        state.PauseTiming();
        traffic.pause();
        ws.putFactoryCard();
        traffic.resume();
        state.ResumeTiming();
        int16_t cardId[8];
        ReadOutputs out;
        if (M1EncryptCard_fx(prepare) != VT_OK || ClearCardData(cardId) != VT_OK || makeGuest(cardId) != VT_OK ||
            out.run() != VT_OK || out.kind != vt::kKindGuest) {
            state.SkipWithError("the cycle failed");
            break;
        }
    }
    traffic.report(state);
}
BENCHMARK(BM_GuestCardCycle)->ArgName("file")->Arg(kInMemory)->Arg(kFileBacked)->Unit(benchmark::kMicrosecond);

// What Portello's IssueCard asks of the library: clear the card, make the guest card.
void BM_IssueCard(benchmark::State& state) {
    Workstation ws(state.range(0));
    ws.putFactoryCard();
    int16_t prepare[11] = {1};
    if (M1EncryptCard_fx(prepare) != VT_OK) {
        state.SkipWithError("preparing the card failed");
        return;
    }
    FolderTraffic traffic;
    for (auto _ : state) {
        int16_t cardId[8];
        ClearCardData(cardId);
        if (makeGuest(cardId) != VT_OK) {
            state.SkipWithError("the issue failed");
            break;
        }
    }
    traffic.report(state);
}
BENCHMARK(BM_IssueCard)->ArgName("file")->Arg(kInMemory)->Arg(kFileBacked)->Unit(benchmark::kMicrosecond);

// One step of the cycle on its own: reading the guest card back.
void BM_ReadGuestCard(benchmark::State& state) {
    Workstation ws(state.range(0));
    ws.putFactoryCard();
    int16_t prepare[11] = {1};
    int16_t cardId[8];
    if (M1EncryptCard_fx(prepare) != VT_OK || makeGuest(cardId) != VT_OK) {
        state.SkipWithError("setting up the card failed");
        return;
    }
    FolderTraffic traffic;
    for (auto _ : state) {
        ReadOutputs out;
        if (out.run() != VT_OK) {
            state.SkipWithError("ReadCard failed");
            break;
        }
        benchmark::DoNotOptimize(out.rooms[0]);
    }
    traffic.report(state);
}
BENCHMARK(BM_ReadGuestCard)->ArgName("file")->Arg(kInMemory)->Arg(kFileBacked)->Unit(benchmark::kMicrosecond);

// Build the guest record, complete and protect its image, verify it as read
// back, decode it into the slots.
void BM_RecordWork(benchmark::State& state) {
    GuestInputs in;
    in.start[0] = 7;
    in.end[0] = 7;
    const std::array<uint8_t, 4> password = {0xE6, 0x94, 0x2B, 0x7D};
    vt::BuilderSlots slots;
    slots.rooms = in.rooms;
    slots.copyFlag = 1;
    slots.cardInfo = in.info;
    slots.startTime = in.start;
    slots.endTime = in.end;
    for (auto _ : state) {
        vt::CardRecord record = vt::BuildCardRecord(vt::kKindGuest, slots);
        vt::CardImage image = vt::ProtectRecord(record.data(), password, vt::kKindGuest, kUid[0]);
        vt::CardRecord read;
        if (vt::RecordFromSectorImage(image, kUid[0], read.data()) != VT_OK) {
            state.SkipWithError("the image did not verify");
            break;
        }
        ReadOutputs out;
        vt::DecodeCardRecord(read.data(), true,
                             {&out.areaNo, out.a1, out.a2, out.rooms, &out.copy, &out.kind, out.start, out.end});
        benchmark::DoNotOptimize(out.rooms[0]);
    }
}
BENCHMARK(BM_RecordWork);

}  // namespace

BENCHMARK_MAIN();
