// The card exports of vantrel.h called as a program calls them: a builder with
// the inputs the tests start from (each case changes what it needs), and
// ReadCard into outputs that start as a marker, so that what ReadCard leaves
// alone shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "vantrel.h"

namespace vt::test {

// MakeGuestCard and the other card-making exports.
using Builder = decltype(&MakeGuestCard);

// A builder's inputs: no areas or rooms, copy flag 1, a stay of one night.
struct BuilderInputs {
    int32_t areaNo = 0;
    int16_t areaList1[4] = {};
    int16_t areaList2[4] = {};
    int16_t rooms[12] = {};
    int32_t copyFlag = 1;
    int16_t cardInfo[2] = {};
    int16_t auxList[4] = {};
    int16_t startTime[6] = {2007, 5, 22, 14, 0, 0};
    int16_t endTime[5] = {2007, 5, 23, 12, 0};
};

// Calls the builder on in (whose years it reduces in place); cardId: 8 words out.
inline vt_result MakeCard(Builder builder, BuilderInputs& in, int16_t* cardId) {
    return builder(cardId, nullptr, in.areaNo, in.areaList1, in.areaList2, in.rooms, in.copyFlag, in.cardInfo,
                   in.auxList, in.startTime, in.endTime);
}

// ReadCard's outputs, every word kUntouched until run() reads the card.
struct ReadCardOutputs {
    static constexpr int16_t kUntouched = -7777;
    int16_t cardId[8], areaNo[1], areaList1[4], areaList2[4], rooms[12], copyFlag[1], cardKind[1], startTime[6],
        endTime[6];
    ReadCardOutputs() {
        areaNo[0] = copyFlag[0] = cardKind[0] = kUntouched;
        std::fill(std::begin(cardId), std::end(cardId), kUntouched);
        std::fill(std::begin(areaList1), std::end(areaList1), kUntouched);
        std::fill(std::begin(areaList2), std::end(areaList2), kUntouched);
        std::fill(std::begin(rooms), std::end(rooms), kUntouched);
        std::fill(std::begin(startTime), std::end(startTime), kUntouched);
        std::fill(std::begin(endTime), std::end(endTime), kUntouched);
    }
    vt_result run() {
        return ReadCard(cardId, nullptr, areaNo, areaList1, areaList2, rooms, copyFlag, cardKind, nullptr, startTime,
                        endTime);
    }
    // n words of an output, to compare.
    std::vector<int16_t> v(const int16_t* a, int n) const { return {a, a + n}; }
};

}  // namespace vt::test
