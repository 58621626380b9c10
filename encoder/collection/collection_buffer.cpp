#include "collection/collection_buffer.h"

namespace vt {

CollectionState& Collection() {
    static CollectionState state;
    return state;
}

void CompleteCollection() {
    CollectionState& c = Collection();
    c.cursor = kFirstRecordOffset;
    c.headerByte = c.buffer[16];
    c.headerPair[0] = c.buffer[17];
    c.headerPair[1] = c.buffer[18];
}

void ResetCollectionForTesting() { Collection() = CollectionState{}; }

}  // namespace vt
