// What each card call of the library costs a PC/SC reader: the commands it sends
// and the card connections it opens, counted where they happen, in the log of a
// private pcscd (scripts/pcscd-virtual with PCSCD_VIRTUAL_DEBUG=1, started and
// stopped here), with the virtual cards of the simulated workstation (kept in
// this process's memory) in its two readers: a Mifare card in the reader of
// port 1, an SLE4442 card in that of port 2. The library runs on its hardware
// backend, through its C interface.
//
//   BM_IssueCardThroughPortello  what Portello's IssueCard asks of the library for a
//                                card on the encoder: ClearCardData, then
//                                MakeGuestCard, with the adapter's arguments
//   BM_ClearCardData             clearing a guest card (a Mifare card holding a record)
//   BM_MakeGuestCard             writing a guest card on an empty Mifare card
//   BM_PrepareCard               M1EncryptCard_fx on a factory card
//   BM_RestoreCard               M1RestoreCard_fx on a prepared card
//   BM_Sle4442Write              MakeGuestCard on an empty SLE4442 card
//
// Counters per call, from pcscd's log: "commands" (TRANSMIT), "connections"
// (CONNECT), "reconnections" (RECONNECT), "card resets" (a disposition or a
// reconnection that resets the card) and "power-downs" (a disconnection that
// powers the card down). Work a benchmark does between calls (laying
// a card down, clearing it for the next write) is neither timed nor counted. The
// time is wall time through libpcsclite, pcscd (logging every command), vpcd and
// the virtual card; a real reader adds its own radio and card time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <winscard.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "blank_cards.h"
#include "cards/site_constants.h"
#include "simulated/contact/contact_reader_station.h"
#include "simulated/mifare/mifare_encoder_state.h"
#include "simulated/vpcd/virtual_memory_card.h"
#include "simulated/vpcd/virtual_mifare_card.h"
#include "vantrel.h"

namespace {

namespace fs = std::filesystem;
using namespace vt::dev;

constexpr MifareUid kUid = {0x5C, 0x91, 0x0E, 0xA7};
const std::array<uint8_t, 3> kContactIdentity{0x11, 0x22, 0x33};
const std::array<uint8_t, 4> kPassword{0xE6, 0x94, 0x2B, 0x7D};  // Zarimo.ini's default Pass, as stored

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// What pcscd logged for a stretch of calls.
struct PcscdTraffic {
    double commands = 0, connections = 0, reconnections = 0, resets = 0, powerDowns = 0;
};

// The private pcscd with both virtual cards presented for the life of the program.
class VirtualReaders {
public:
    VirtualReaders() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-pcsc-calls-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        fs::create_directories(dir_ / "sys");
        ::setenv("VANTREL_BACKEND", "hardware", 1);
        ::setenv("VANTREL_DEVICE_DIR", ":memory:", 1);
        ::setenv("VANTREL_SYSFS_ROOT", (dir_ / "sys").c_str(), 1);  // no USB bridges to discover
        ::setenv("VANTREL_DEVICES_FILE", (dir_ / "devices.ini").c_str(), 1);
        ::setenv("PCSCLITE_CSOCK_NAME", (dir_ / "pcscd/run/pcscd/pcscd.comm").c_str(), 1);
        ::setenv("PCSCD_VIRTUAL_DEBUG", "1", 1);
        if (std::system(script("start").c_str()) != 0) throw std::runtime_error("pcscd-virtual did not start");
        writeSettings("mifare.ini", "4", "0");
        writeSettings("sle4442.ini", "1", "1");
        UpdateMifareEncoder(DeviceFolder(), [](MifareEncoderState& s) {
            s.port = 1;
            return true;
        });
        ContactReaderStation().attach(2);
        serve(mifare_, 0);
        serve(contact_, 1);
    }
    ~VirtualReaders() {
        stop_ = true;
        for (auto& t : servers_) t.join();
        std::system(script("stop").c_str());
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path settings(const char* name) const { return dir_ / name; }
    fs::path folder() const { return dir_; }

    // pcscd's log as it stands once pcscd has written what the last call caused.
    std::string settledLog() const {
        std::string log = readFile(dir_ / "pcscd/pcscd.log");
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::string again = readFile(dir_ / "pcscd/pcscd.log");
            if (again.size() == log.size()) return again;
            log = std::move(again);
        }
    }
    static PcscdTraffic traffic(const std::string& before, const std::string& after) {
        std::string log = after.substr(std::min(before.size(), after.size()));
        PcscdTraffic t;
        t.commands = static_cast<double>(occurrences(log, "Received command: TRANSMIT"));
        t.connections = static_cast<double>(occurrences(log, "Received command: CONNECT"));
        t.reconnections = static_cast<double>(occurrences(log, "Received command: RECONNECT"));
        t.resets = static_cast<double>(occurrences(log, "Reset complete."));
        t.powerDowns = static_cast<double>(occurrences(log, "dwDisposition: 2"));
        return t;
    }

private:
    std::string script(const char* action) const {
        return std::string(VANTREL_SOURCE_DIR) + "/scripts/pcscd-virtual " + action + " " + (dir_ / "pcscd").string() +
               " >/dev/null";
    }
    void writeSettings(const char* name, const char* lockType, const char* port) const {
        std::ofstream(dir_ / name) << "[Config]\r\nLockType=" << lockType << "\r\nCommProt=" << port
                                   << "\r\nSector=1\r\n";
    }
    void serve(vpcd::VirtualCard& card, int slot) {
        servers_.emplace_back([this, &card, slot] {
            vpcd::ServeOptions o;
            o.poll = std::chrono::milliseconds(20);
            o.stop = &stop_;
            std::string error;
            vpcd::Serve(card, (dir_ / "pcscd" / ("slot" + std::to_string(slot) + ".sock")).string(), o, error);
        });
    }

    fs::path dir_;
    vpcd::VirtualMifareCard mifare_;
    vpcd::VirtualMemoryCard contact_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> servers_;
};

VirtualReaders& Readers() {
    static VirtualReaders readers;
    return readers;
}

// Opens the library's session with one of the two settings files.
bool useSettings(const char* name) {
    std::array<char, 256> buffer{};
    std::string path = Readers().settings(name).string();
    std::copy(path.begin(), path.end(), buffer.begin());
    return EncodeInit(buffer.data()) == VT_OK;
}

void placeFactoryCard() {
    UpdateMifareEncoder(DeviceFolder(), [](MifareEncoderState& s) {
        s.placeCard(MifareClassic1K::Factory(kUid));
        return true;
    });
}

bool waitForCard(const char* reader) {
    for (int i = 0; i < 200; ++i) {
        SCARDCONTEXT ctx;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS) return false;
        SCARD_READERSTATE state{};
        state.szReader = reader;
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        LONG rc = SCardGetStatusChange(ctx, 0, &state, 1);
        SCardReleaseContext(ctx);
        if ((rc == SCARD_S_SUCCESS || rc == SCARD_E_TIMEOUT) && (state.dwEventState & SCARD_STATE_PRESENT)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

struct GuestInputs {
    int16_t rooms[12] = {301};
    int16_t info[2] = {0, 0};
    int16_t start[6] = {2026, 5, 22, 14, 0, 0};
    int16_t end[6] = {2026, 5, 23, 12, 0, 0};
};

vt_result makeGuest() {
    GuestInputs in;
    int16_t cardId[8] = {};
    int16_t none[4] = {};
    return MakeGuestCard(cardId, none, 0, none, none, in.rooms, 0, in.info, none, in.start, in.end);
}

vt_result clearCard() {
    int16_t cardId[8] = {};
    return ClearCardData(cardId);
}

int16_t prepareArgs[11] = {1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};

// Runs call once per iteration, with before (untimed, uncounted) ahead of it;
// reports pcscd's traffic per call. false from a call ends the benchmark.
template <typename Before, typename Call>
void measure(benchmark::State& state, Before before, Call call) {
    VirtualReaders& readers = Readers();
    PcscdTraffic total;
    for (auto _ : state) {
        state.PauseTiming();
        if (!before()) {
            state.SkipWithError("setting up the card failed");
            break;
        }
        std::string logBefore = readers.settledLog();
        state.ResumeTiming();
        bool ok = call();
        state.PauseTiming();
        PcscdTraffic t = VirtualReaders::traffic(logBefore, readers.settledLog());
        total.commands += t.commands;
        total.connections += t.connections;
        total.reconnections += t.reconnections;
        total.resets += t.resets;
        total.powerDowns += t.powerDowns;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    auto perCall = [](double n) { return benchmark::Counter(n, benchmark::Counter::kAvgIterations); };
    state.counters["commands"] = perCall(total.commands);
    state.counters["connections"] = perCall(total.connections);
    state.counters["reconnections"] = perCall(total.reconnections);
    state.counters["card resets"] = perCall(total.resets);
    state.counters["power-downs"] = perCall(total.powerDowns);
}

// A Mifare card prepared for this site on the encoder, in the reader of port 1.
bool mifareSession() {
    if (!useSettings("mifare.ini")) return false;
    placeFactoryCard();
    return waitForCard("Virtual PCD 00 00") && M1EncryptCard_fx(prepareArgs) == VT_OK;
}

void BM_IssueCardThroughPortello(benchmark::State& state) {
    if (!mifareSession()) {
        state.SkipWithError("no prepared card");
        return;
    }
    // The adapter clears first and does not look at the result, then writes.
    measure(state, [] { return true; }, [] {
        clearCard();
        return makeGuest() == VT_OK;
    });
}
BENCHMARK(BM_IssueCardThroughPortello)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClearCardData(benchmark::State& state) {
    if (!mifareSession()) {
        state.SkipWithError("no prepared card");
        return;
    }
    measure(state, [] { return makeGuest() == VT_OK || clearCard() == VT_OK; }, [] { return clearCard() == VT_OK; });
}
BENCHMARK(BM_ClearCardData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeGuestCard(benchmark::State& state) {
    if (!mifareSession()) {
        state.SkipWithError("no prepared card");
        return;
    }
    measure(state, [] { return clearCard() == VT_OK; }, [] { return makeGuest() == VT_OK; });
}
BENCHMARK(BM_MakeGuestCard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareCard(benchmark::State& state) {
    if (!mifareSession()) {
        state.SkipWithError("no prepared card");
        return;
    }
    measure(state, [] { return M1RestoreCard_fx(prepareArgs) == VT_OK; },
            [] { return M1EncryptCard_fx(prepareArgs) == VT_OK; });
}
BENCHMARK(BM_PrepareCard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreCard(benchmark::State& state) {
    if (!mifareSession()) {
        state.SkipWithError("no prepared card");
        return;
    }
    measure(state, [] {
        vt_result r = M1EncryptCard_fx(prepareArgs);
        return r == VT_OK || r == VT_ALREADY_ENCRYPTED;
    }, [] { return M1RestoreCard_fx(prepareArgs) == VT_OK; });
}
BENCHMARK(BM_RestoreCard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sle4442Write(benchmark::State& state) {
    ContactReaderStation().insert(vt::PrepareSle4442(kContactIdentity, vt::Site().pscConstant, kPassword));
    if (!useSettings("sle4442.ini") || !waitForCard("Virtual PCD 00 01")) {
        state.SkipWithError("no SLE4442 card");
        return;
    }
    measure(state, [] { return clearCard() == VT_OK; }, [] { return makeGuest() == VT_OK; });
}
BENCHMARK(BM_Sle4442Write)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
