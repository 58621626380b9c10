// ReadCard over arbitrary card contents on every technology: the raw record
// area of a card prepared for this hotel (card_contents.h) on the simulated
// workstation, read through the exports; then, as the input's flags ask,
// ReadSystemPas and ClearCardData. Every output array is exactly as long as the
// interface documents, so a word written beyond it is caught.
//
// Input: byte 0 the technology (mod 3: Mifare, SLE4442, T5557), byte 1 flags
// (bit 0 ClearCardData, bit 1 ReadSystemPas, bit 2 sealed contents), then the
// card's bytes.
#include <cstdint>
#include <vector>

#include "card_contents.h"
#include "fuzz_support.h"
#include "vantrel.h"

namespace {

using Words = std::vector<int16_t>;

struct ReadOutputs {
    Words cardId = Words(8, -1), areaNo = Words(1, -1), areaList1 = Words(4, -1), areaList2 = Words(4, -1),
          rooms = Words(12, -1), copyFlag = Words(1, -1), cardKind = Words(1, -1), startTime = Words(6, -1),
          endTime = Words(6, -1);
    vt_result Read() {
        return ReadCard(cardId.data(), nullptr, areaNo.data(), areaList1.data(), areaList2.data(), rooms.data(),
                        copyFlag.data(), cardKind.data(), nullptr, startTime.data(), endTime.data());
    }
};

bool IsResultCode(vt_result r) { return r == VT_OK || (r <= -1 && r >= -17); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vt::fuzz::CardKind;
    using vt::fuzz::Require;
    static const bool ready = [] {
        vt::fuzz::ScratchFolder();
        vt::fuzz::AttachReaders();
        return true;
    }();
    (void)ready;
    if (size < 2) return -1;  // not worth keeping
    const auto kind = static_cast<CardKind>(data[0] % 3);
    const uint8_t flags = data[1];
    vt::fuzz::StartSession(kind);
    vt::fuzz::PlaceCard(kind, {data + 2, size - 2},
                        flags & 4 ? vt::fuzz::Contents::Sealed : vt::fuzz::Contents::Raw);

    ReadOutputs first;
    const vt_result read = first.Read();
    Require(IsResultCode(read), "ReadCard answered no result code");
    if (read == VT_OK) {
        const int16_t cardKind = first.cardKind[0];
        Require((cardKind >= 1 && cardKind <= 15) || cardKind == 20, "ReadCard reported an unknown card kind");
    }

    if (flags & 2) {
        Words out(5, -1);
        const vt_result r = ReadSystemPas(out.data());
        Require(IsResultCode(r), "ReadSystemPas answered no result code");
        if (r == VT_OK)
            for (int16_t w : out) Require(w >= 0 && w <= 255, "ReadSystemPas handed out a word that is no byte");
    }

    if (flags & 1) {
        Words cardId(8, -1);
        const vt_result cleared = ClearCardData(cardId.data());
        Require(IsResultCode(cleared), "ClearCardData answered no result code");
        if (cleared == VT_OK) {
            // A card reported cleared reads back as the empty card.
            ReadOutputs after;
            Require(after.Read() == VT_OK, "a card reported cleared does not read back");
            Require(after.cardKind[0] == 20, "a card reported cleared is not empty");
        }
    }
    return 0;
}
