#include "StubEncoder.h"

#include <array>
#include <mutex>

#include "cards/card_image.h"
#include "cards/card_kinds.h"
#include "session/zarimo_settings.h"

namespace portello::load {

namespace {

// The serial of the card lying on the stand-in (byte 0 the least significant).
constexpr std::array<uint8_t, 4> kSerial = {0x5C, 0x91, 0x0E, 0xA7};

struct TStubState {
    std::mutex Lock;
    bool Open = false;
    std::array<uint8_t, 4> Password{};
    bool Empty = true;  // no record on the card
    vt::CardImage Image{};
};

TStubState& State() {
    static TStubState state;
    return state;
}

void ReportSerial(int16_t* cardId) {
    for (int i = 0; i < 4; ++i) cardId[i] = kSerial[i];
}

// The record of the card, verified; VT_CARD_USE_FOR_SYS when it does not verify.
vt_result ReadRecord(const TStubState& state, vt::CardRecord& record) {
    vt::CardImage image = state.Image;
    if (!vt::UnprotectImage(image.data(), kSerial[0])) return VT_CARD_USE_FOR_SYS;
    record.fill(0);
    for (int i = 0; i < vt::kImageBytes; ++i) record[i] = image[i];
    return VT_OK;
}

vt_result StubEncodeInit(char* path) {
    TStubState& state = State();
    std::lock_guard hold(state.Lock);
    state.Password = vt::zarimo::SettingsFile(path).password();
    state.Open = true;
    return VT_OK;
}

vt_result StubEncodeExit() {
    TStubState& state = State();
    std::lock_guard hold(state.Lock);
    state.Open = false;
    return VT_OK;
}

vt_result StubMakeGuestCard(int16_t* cardId, void*, int32_t areaNo, const int16_t* areaList1,
                            const int16_t* areaList2, const int16_t* rooms, int32_t copyFlag, const int16_t* cardInfo,
                            const int16_t* auxList, int16_t* startTime, int16_t* endTime) {
    TStubState& state = State();
    std::lock_guard hold(state.Lock);
    if (!state.Open) return VT_ENCODER_CONN;
    if (!state.Empty) return VT_CARD_NOT_EMPTY;  // as the library: clear the card first
    const vt::BuilderSlots slots =
        vt::ExportSlots(areaNo, areaList1, areaList2, rooms, copyFlag, cardInfo, auxList, startTime, endTime);
    vt::CardRecord record = vt::BuildCardRecord(vt::kKindGuest, slots);
    state.Image = vt::ProtectRecord(record.data(), state.Password, vt::kKindGuest, kSerial[0]);
    state.Empty = false;
    ReportSerial(cardId);
    return VT_OK;
}

vt_result StubReadCard(int16_t* cardId, void*, int16_t* areaNo, int16_t* areaList1, int16_t* areaList2,
                       int16_t* rooms, int16_t* copyFlag, int16_t* cardKind, void*, int16_t* startTime,
                       int16_t* endTime) {
    TStubState& state = State();
    std::lock_guard hold(state.Lock);
    if (!state.Open) return VT_ENCODER_CONN;
    ReportSerial(cardId);
    vt::CardRecord record{};
    record[0] = vt::kEmptyMarker;  // what an erased card decodes as
    if (!state.Empty)
        if (vt_result r = ReadRecord(state, record); r != VT_OK) return r;
    vt::ReadSlots out{areaNo, areaList1, areaList2, rooms, copyFlag, cardKind, startTime, endTime};
    return vt::DecodeCardRecord(record.data(), true, out);
}

vt_result StubClearCardData(int16_t* cardId) {
    TStubState& state = State();
    std::lock_guard hold(state.Lock);
    if (!state.Open) return VT_ENCODER_CONN;
    ReportSerial(cardId);
    if (state.Empty) return VT_OK;
    vt::CardRecord record;
    if (ReadRecord(state, record) == VT_OK && record[vt::kWordKind] == vt::kKindSystem) return VT_CARD_TYPE_ERROR;
    state.Empty = true;
    return VT_OK;
}

}  // namespace

TVantrelExports StubEncoderExports() {
    TVantrelExports exports;
    exports.EncodeInit = StubEncodeInit;
    exports.EncodeExit = StubEncodeExit;
    exports.MakeGuestCard = StubMakeGuestCard;
    exports.ReadCard = StubReadCard;
    exports.ClearCardData = StubClearCardData;
    return exports;
}

}  // namespace portello::load
