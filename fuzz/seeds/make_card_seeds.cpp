// Writes the seeds of the card, lock log and collector fuzz targets into the
// corpus folder given (fuzz/corpus): cards written by the library's own builders
// on the simulated workstation, lock logs in the form the locks write them, and
// the collector model's answers to the frames the library sends.
//
// Usage: fuzz_make_card_seeds CORPUS_FOLDER   (a scratch device folder is used)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "card_contents.h"
#include "fuzz_support.h"
#include "simulated/locklog/collector_emulator.h"
#include "simulated/locklog/lock_log_image.h"
#include "interfaces/upload_protocol.h"
#include "vantrel.h"

namespace {

namespace fs = std::filesystem;
using vt::fuzz::CardKind;
using Bytes = std::vector<uint8_t>;
using Builder = vt_result (*)(int16_t*, void*, int32_t, const int16_t*, const int16_t*, const int16_t*, int32_t,
                              const int16_t*, const int16_t*, int16_t*, int16_t*);

fs::path corpus;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(corpus / target);
    vt::fuzz::WriteFile(corpus / target / name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void CardSeeds() {
    vt::fuzz::AttachReaders();
    struct Made {
        const char* name;
        Builder builder;
        uint8_t flags;
    };
    const Made made[] = {
        {"guest", &MakeGuestCard, 0},       {"guest-clear", &MakeGuestCard, 1},
        {"chief", &MakeChiefCard, 2},       {"floor", &MakeFloorCard, 3},
        {"time", &MakeTimeCard, 0},         {"lost", &MakeLostCard, 1},
        {"data", &MakeDataCard, 0},         {"emergency", &MakeEmergentCard, 2},
    };
    const std::pair<CardKind, const char*> kinds[] = {
        {CardKind::Mifare, "mifare"}, {CardKind::Sle4442, "sle4442"}, {CardKind::T5557, "t5557"}};
    for (const auto& [kind, kindName] : kinds) {
        vt::fuzz::StartSession(kind);
        vt::fuzz::PlaceCard(kind, {}, vt::fuzz::Contents::AsPrepared);
        Write("read_card", std::string(kindName) + "-empty", Concat({{uint8_t(kind), 1}, vt::fuzz::RawContents(kind)}));
        for (const Made& m : made) {
            vt::fuzz::StartSession(kind);
            vt::fuzz::PlaceCard(kind, {}, vt::fuzz::Contents::AsPrepared);
            int16_t cardId[8] = {}, areaList1[4] = {1, 2, 3, 4}, areaList2[4] = {5, 6, 7, 8};
            int16_t rooms[12] = {301, 302, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0}, cardInfo[2] = {1, 0}, aux[4] = {};
            int16_t start[6] = {2008, 3, 15, 14, 0, 30}, end[5] = {2008, 3, 17, 12, 0};
            vt_result r = m.builder(cardId, nullptr, 3, areaList1, areaList2, rooms, 0, cardInfo, aux, start, end);
            if (r != VT_OK) {
                std::fprintf(stderr, "%s %s: builder answered %d\n", kindName, m.name, r);
                continue;
            }
            Bytes raw = vt::fuzz::RawContents(kind);
            Write("read_card", std::string(kindName) + "-" + m.name, Concat({{uint8_t(kind), m.flags}, raw}));
            // The same image unscrambled: the input of a sealed card, and of card_record.
            vt::UnscrambleImage(raw.data(), vt::kProtectedLength);
            Write("read_card", std::string(kindName) + "-" + m.name + "-sealed",
                  Concat({{uint8_t(kind), uint8_t(m.flags | 4)}, raw}));
            if (kind != CardKind::T5557)
                Write("card_record", std::string(kindName) + "-" + m.name,
                      Concat({{uint8_t(kind == CardKind::Mifare), vt::fuzz::kMifareUid[0]}, raw}));
        }
    }
}

Bytes AnswerTo(const Bytes& frame, vt::dev::CollectorState& state) {
    vt::dev::CollectorEmulator collector;
    Bytes answer;
    for (uint8_t b : frame) {
        Bytes got = collector.take(b, state);
        answer.insert(answer.end(), got.begin(), got.end());
    }
    return answer;
}

void LockLogSeeds() {
    const Bytes example = vt::dev::ParseLockLog(vt::dev::ExampleLockLog()).image;
    const Bytes damaged = vt::dev::ParseLockLog(
                              "header 05 06 07\n"
                              "4 2007-05-22 14:30 0A0B0C0D\n"
                              "11 2007-05-22 14:31 01020304\n"
                              "3 2007-13-01 08:00 01020304\n"
                              "empty\nzero\n"
                              "raw 010203042FF7200000\n"
                              "10 2255-12-31 23:59 FFFFFFFF\n")
                              .image;
    Write("open_door_records", "example", example);
    Write("open_door_records", "damaged", damaged);

    vt::dev::CollectorState state;
    state.log = example;
    Write("collector_reply", "upload-example", Concat({{0}, AnswerTo({0x53, 0x03, 0x00, 0x09, 0x00, 0x09}, state)}));
    state.log = damaged;
    Write("collector_reply", "upload-damaged", Concat({{0}, AnswerTo({0x53, 0x03, 0x00, 0x09, 0x00, 0x09}, state)}));
    const Bytes clock = vt::dev::CollectorFrame(vt::dev::kCollectorSetClock, Bytes{0x07, 0x05, 0x22, 0x14, 0x30, 0x05});
    const Bytes room = vt::dev::CollectorFrame(vt::dev::kCollectorSetRoom, Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0});
    Write("collector_reply", "clock-accepted", Concat({{1}, AnswerTo(clock, state)}));
    state.faults.strayBytes = 3;
    Write("collector_reply", "room-stray-bytes", Concat({{2}, AnswerTo(room, state)}));
    // Noise with start bytes in it, before an acknowledgement and before an upload.
    state.faults.strayPattern = {0x00, 0x53, 0x53, 0x03, 0x00, 0x09};
    state.faults.strayBytes = 6;
    Write("collector_reply", "room-stray-start-bytes", Concat({{2}, AnswerTo(room, state)}));
    state.log = example;
    Write("collector_reply", "upload-stray-start-bytes",
          Concat({{0}, AnswerTo({0x53, 0x03, 0x00, 0x09, 0x00, 0x09}, state)}));
    state.faults.strayPattern.clear();
    state.faults.strayBytes = 0;
    state.faults.refusals = 1;
    Bytes refused = AnswerTo(room, state);
    Write("collector_reply", "room-refused-then-accepted", Concat({{2}, refused, AnswerTo(room, state)}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    corpus = argv[1];
    vt::fuzz::ScratchFolder();
    CardSeeds();
    LockLogSeeds();
    return 0;
}
