// The Mifare path through a real pcscd: a private pcscd with the virtual reader
// (scripts/pcscd-virtual, started and stopped here) and the card of a private
// simulated workstation presented to it by a thread of this program.
//
//   BM_PcscCommandRoundTrip  one GET DATA: the time of one command through
//                            libpcsclite, pcscd, vpcd and the virtual card, with no
//                            card work behind it
//   BM_PcscReadSession       the card session of reading a card record (connect,
//                            UID, key, authentication, three blocks, disconnect)
//   BM_PcscWriteSession      the card session of writing one (three block writes)
// The counters give commands and connections per session and the time per command.
// Block reads and writes include the simulated encoder's device folder work.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "drivers/mifare_card_io.h"
#include "drivers/mifare_card_session.h"
#include "drivers/mifare_preparation.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "hardware/pcsc/card_commands.h"
#include "hardware/pcsc/pcsc_rc500.h"
#include "hardware/pcsc/pcsc_session.h"
#include "simulated/vpcd/virtual_mifare_card.h"

namespace {

namespace fs = std::filesystem;
using namespace vt::dev;

constexpr MifareUid kUid = {0x5C, 0x91, 0x0E, 0xA7};
constexpr uint8_t kSector = 1;

class VirtualReaderSetUp {
public:
    VirtualReaderSetUp() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-pcsc-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        ::setenv("VANTREL_DEVICE_DIR", (dir_ / "workstation").c_str(), 1);
        ::setenv("PCSCLITE_CSOCK_NAME", (dir_ / "pcscd/run/pcscd/pcscd.comm").c_str(), 1);
        if (std::system(script("start").c_str()) != 0) throw std::runtime_error("pcscd-virtual did not start");
        auto chip = MifareClassic1K::Factory(kUid);
        auto blocks = vt::PreparedSectorBlocks(kUid, vt::PreparationPassword(0, 0), {}, false);
        for (int k = 0; k < 4; ++k) chip.rawBlock(kSector * 4 + k) = blocks[k];
        UpdateMifareEncoder(DeviceFolder(), [&](MifareEncoderState& s) {
            s.port = 1;
            s.placeCard(chip);
            return true;
        });
        server_ = std::thread([this] {
            vpcd::ServeOptions o;
            o.stop = &stop_;
            std::string error;
            vpcd::Serve(card_, (dir_ / "pcscd/slot0.sock").string(), o, error);
        });
        // Wait until pcscd shows the card.
        for (int i = 0; i < 100; ++i) {
            pcsc::Context ctx;
            bool present = false;
            if (ctx.cardPresent("Virtual PCD 00 00", present) == SCARD_S_SUCCESS && present) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("pcscd does not show the virtual card");
    }
    ~VirtualReaderSetUp() {
        stop_ = true;
        server_.join();
        std::system(script("stop").c_str());
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

private:
    std::string script(const char* action) const {
        return std::string(VANTREL_SOURCE_DIR) + "/scripts/pcscd-virtual " + action + " " + (dir_ / "pcscd").string() +
               " >/dev/null";
    }
    fs::path dir_;
    vpcd::VirtualMifareCard card_;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

VirtualReaderSetUp& Reader() {
    static VirtualReaderSetUp setUp;
    return setUp;
}

void report(benchmark::State& state, const pcsc::Counters& before) {
    const pcsc::Counters& after = pcsc::ProcessCounters();
    double sessions = static_cast<double>(state.iterations());
    state.counters["commands/session"] = static_cast<double>(after.commands - before.commands) / sessions;
    state.counters["connections/session"] = static_cast<double>(after.connections - before.connections) / sessions;
    state.counters["s/command"] = benchmark::Counter(static_cast<double>(after.commands - before.commands),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PcscCommandRoundTrip(benchmark::State& state) {
    Reader();
    pcsc::Context ctx;
    pcsc::Card card;
    if (card.connect(ctx, "Virtual PCD 00 00", SCARD_SHARE_SHARED) != SCARD_S_SUCCESS) {
        state.SkipWithError("cannot connect to the virtual card");
        return;
    }
    static constexpr uint8_t getUid[] = {pcsc::kClass, pcsc::kInsGetData, 0, 0, 0};
    for (auto _ : state) {
        if (!card.transmit(getUid).ok()) state.SkipWithError("GET DATA failed");
    }
    state.counters["s/command"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PcscCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One card session of the Mifare driver on the PC/SC reader library; write: the
// record blocks written, else read.
void cardSession(benchmark::State& state, bool write) {
    Reader();
    PcscRc500 reader;
    auto key = vt::DeriveSectorKey(kUid, vt::PreparationPassword(0, 0));
    uint8_t block[16] = {};
    pcsc::Counters before = pcsc::ProcessCounters();
    for (auto _ : state) {
        vt::MifareCardSession session(1, reader);
        vt::MifareUid serial;
        bool ok = session.configure() && session.selectCard(serial) == 1 && session.authenticate(kSector, key) == 1;
        for (int k = 0; ok && k < 3; ++k)
            ok = write ? session.writeBlock(kSector * 4 + k, block) : session.readBlock(kSector * 4 + k, block);
        if (ok && write) session.signalSuccess();
        if (!ok) state.SkipWithError("the card session failed");
    }
    report(state, before);
}

void BM_PcscReadSession(benchmark::State& state) { cardSession(state, false); }
void BM_PcscWriteSession(benchmark::State& state) { cardSession(state, true); }
BENCHMARK(BM_PcscReadSession)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PcscWriteSession)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
