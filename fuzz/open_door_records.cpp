// ReadOneOpenDoorRecord over an arbitrary collection buffer: every record handed
// out must be a valid opening, and the cursor must come to an end.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "collection/collection_buffer.h"
#include "fuzz_support.h"
#include "vantrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vt::fuzz::Require;
    vt::ResetCollectionForTesting();
    auto& buffer = vt::Collection().buffer;
    std::memcpy(buffer.data(), data, std::min(size, buffer.size()));
    vt::CompleteCollection();

    // At most one record per 9-byte slot below the limit.
    const int slots = (vt::kRecordLimit - vt::kFirstRecordOffset) / vt::kRecordSize + 1;
    int handedOut = 0;
    for (;;) {
        int16_t header = -1, headerPair[6], kind = -1, when[5], lockBytes[4];
        const vt_result r = ReadOneOpenDoorRecord(&header, nullptr, nullptr, nullptr, headerPair, &kind, when, lockBytes);
        if (r == VT_DATA_CARD_READ_OVER) break;
        Require(r == VT_OK, "a result other than 1 and -7");
        Require(++handedOut <= slots, "more records than slots");
        Require(header == buffer[16] && headerPair[0] == buffer[17] && headerPair[1] == buffer[18],
                "the header values are not the buffer's");
        Require(kind >= 2 && kind <= 10, "a record that is no opening");
        Require(when[0] >= 2000 && when[0] <= 2255, "a year outside the record's range");
        Require(when[1] >= 1 && when[1] <= 12 && when[2] >= 1 && when[2] <= 31 && when[4] >= 0 && when[4] <= 59,
                "an invalid date handed out");
        for (int16_t b : lockBytes) Require(b >= 0 && b <= 255, "a lock byte outside 0..255");
    }
    // Once over, it stays over until the next read.
    int16_t header, headerPair[6], kind, when[5], lockBytes[4];
    Require(ReadOneOpenDoorRecord(&header, nullptr, nullptr, nullptr, headerPair, &kind, when, lockBytes) ==
                VT_DATA_CARD_READ_OVER,
            "a record after the end");
    return 0;
}
