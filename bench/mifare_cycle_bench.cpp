// The guest-card cycle on the simulated Mifare encoder (prepare a factory card,
// clear it, make a guest card, read it back), and the record work alone (build,
// protect, verify, decode) without any card in between.
//
// The simulated encoder keeps its card in a private device folder, so the cycle
// figures include the device folder's file locking and rewriting per reader
// command: they show the library's cost on the simulated workstation, not the
// speed of a real encoder on a serial line.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "cards/card_image.h"
#include "cards/card_record.h"
#include "drivers/mifare_card_io.h"
#include "mifare/mifare_encoder_state.h"
#include "session/session.h"
#include "vantrel.h"

namespace {

constexpr vt::dev::MifareUid kUid = {0x5C, 0x91, 0x0E, 0xA7};

// A private device folder with the encoder on COM3 and a Mifare session.
class Workstation {
public:
    Workstation() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        ::setenv("VANTREL_DEVICE_DIR", dir_.c_str(), 1);
        ::setenv("VANTREL_BACKEND", "simulated", 1);
        vt::ResetSessionForTesting();
        vt::EncoderSession& s = vt::Session();
        s.technology = vt::kTechMifare;
        s.port = 3;
        s.mifareSector = 1;
        s.systemPassword = {0xE6, 0x94, 0x2B, 0x7D};
        vt::dev::UpdateMifareEncoder(vt::dev::DeviceFolder(), [](vt::dev::MifareEncoderState& st) {
            st.port = 3;
            return true;
        });
    }
    ~Workstation() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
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

void BM_GuestCardCycle(benchmark::State& state) {
    Workstation ws;
    int16_t prepare[11] = {1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    for (auto _ : state) {
        state.PauseTiming();
        ws.putFactoryCard();
        state.ResumeTiming();
        int16_t cardId[8];
        ReadOutputs out;
        if (M1EncryptCard_fx(prepare) != VT_OK || ClearCardData(cardId) != VT_OK || makeGuest(cardId) != VT_OK ||
            out.run() != VT_OK || out.kind != vt::kKindGuest) {
            state.SkipWithError("the cycle failed");
            break;
        }
    }
}
BENCHMARK(BM_GuestCardCycle)->Unit(benchmark::kMillisecond);

// One step of the cycle on its own: reading the guest card back.
void BM_ReadGuestCard(benchmark::State& state) {
    Workstation ws;
    ws.putFactoryCard();
    int16_t prepare[11] = {1};
    int16_t cardId[8];
    if (M1EncryptCard_fx(prepare) != VT_OK || makeGuest(cardId) != VT_OK) {
        state.SkipWithError("setting up the card failed");
        return;
    }
    for (auto _ : state) {
        ReadOutputs out;
        if (out.run() != VT_OK) {
            state.SkipWithError("ReadCard failed");
            break;
        }
        benchmark::DoNotOptimize(out.rooms[0]);
    }
}
BENCHMARK(BM_ReadGuestCard)->Unit(benchmark::kMillisecond);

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
