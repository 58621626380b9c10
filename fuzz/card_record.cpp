// The decoding of a card record after its check, on arbitrary contents: an image
// is sealed with the record check and the scramble the drivers write, turned
// back into a record the way the Mifare reader does (it must verify), and
// decoded into the builders' slots, each exactly as long as documented. The
// end-to-end target read_card reaches the same code through the simulated
// devices, a thousand times more slowly.
//
// Input: byte 0 bit 0: the technology stores the extension (Mifare); byte 1 the
// first identity byte the check is tied to; then the unscrambled image (48 bytes).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cards/card_image.h"
#include "cards/card_record.h"
#include "cards/protection.h"
#include "drivers/mifare_card_io.h"
#include "fuzz_support.h"
#include "vantrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vt::fuzz::Require;
    if (size < 2) return -1;
    const bool hasExtension = data[0] & 1;
    const uint8_t id0 = data[1];
    vt::CardImage image{};
    std::copy_n(data + 2, std::min(size - 2, image.size()), image.begin());
    vt::SetRecordCheck(image.data(), id0);
    vt::ScrambleImage(image.data(), vt::kProtectedLength);

    std::vector<int16_t> record(64, -1);
    Require(vt::RecordFromSectorImage(image, id0, record.data()) == VT_OK, "a sealed image does not verify");

    using Words = std::vector<int16_t>;
    Words areaNo(1, -1), areaList1(4, -1), areaList2(4, -1), rooms(12, -1), copyFlag(1, -1), cardKind(1, -1),
        startTime(6, -1), endTime(6, -1);
    vt::ReadSlots out{areaNo.data(),   areaList1.data(), areaList2.data(), rooms.data(),
                      copyFlag.data(), cardKind.data(),  startTime.data(), endTime.data()};
    const int16_t r = vt::DecodeCardRecord(record.data(), hasExtension, out);
    Require(r == VT_OK || r == VT_CARD_USE_FOR_SYS, "the decoder answered neither 1 nor -3");
    if (r == VT_OK)
        Require((cardKind[0] >= 1 && cardKind[0] <= 15) || cardKind[0] == 20, "an unknown card kind decoded");
    return 0;
}
