#include "adapters/PortelloUnit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "values/Conversions.h"
#include "settings/LogFileUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SettingsIni.h"
#include "result_text/result_text.h"

namespace portello {

namespace {

bool Succeeded(vt_result result) { return result == VT_OK; }

// The path buffer of EncodeInit: 256 bytes, the library reads at most 255.
constexpr std::size_t kPathBufferSize = 256;

// Year, month, day, hour and minute of a date-time (seconds dropped).
std::array<int16_t, 6> TimeWords(TDateTime value) {
    TDateTimeFields f = DecodeDateTime(value);
    return {static_cast<int16_t>(f.Year), static_cast<int16_t>(f.Month), static_cast<int16_t>(f.Day),
            static_cast<int16_t>(f.Hour), static_cast<int16_t>(f.Minute), 0};
}

}  // namespace

int64_t CardNumber(const int16_t cardId[4], int16_t room) {
    // Wider arithmetic, then cut to 32 bits: the number the locks' software has
    // always reported, overflow included.
    int64_t sum = int64_t{cardId[3]} * 1000000 + int64_t{cardId[2]} * 10000 + int64_t{cardId[1]} * 100 +
                  int64_t{cardId[0]} + room;
    return static_cast<int32_t>(static_cast<uint32_t>(sum & 0xFFFFFFFF));
}

int16_t RoomWord(const std::string& roomNo) {
    int32_t room = ParseDecimal(roomNo).value_or(0);
    return static_cast<int16_t>(static_cast<uint16_t>(room & 0xFFFF));
}

TPortello::TPortello(const TOption& option, TLogFile& log, std::filesystem::path encodeMsgIni,
                     TVantrelExports exports)
    : option_(option), log_(log), encodeMsgIni_(std::move(encodeMsgIni)), exports_(exports) {}

std::string TPortello::GetResultText(int32_t code) const { return vt::ResultText(encodeMsgIni_, code); }

std::string TPortello::DescribeResult(int32_t code) const {
    const std::string text = GetResultText(code);
    const std::string key(vt::ResultTextKey(code));
    return text.empty() ? key : text + " (" + key + ")";
}

bool TPortello::EncoderMissing(int32_t code) {
    const vt_result result = static_cast<vt_result>(static_cast<int16_t>(code & 0xFFFF));
    return result == VT_ENCODER_CONN || result == VT_COM_PORT_OPEN_ERROR;
}

bool TPortello::ProbeEncoder() {
    std::array<int16_t, 8> cardId{}, reserved{};
    std::array<int16_t, 1> areaNo{}, copyFlag{}, cardKind{};
    std::array<int16_t, 4> areaList1{}, areaList2{}, auxList{};
    std::array<int16_t, 12> rooms{};
    std::array<int16_t, 6> start{}, end{};
    const vt_result result =
        exports_.ReadCard(cardId.data(), reserved.data(), areaNo.data(), areaList1.data(), areaList2.data(),
                          rooms.data(), copyFlag.data(), cardKind.data(), auxList.data(), start.data(), end.data());
    LastResult = result;
    return !EncoderMissing(result);
}

void TPortello::Failed(const std::string& operation, int32_t result) {
    CardFailures.Add();
    if (CardFailureReport) CardFailureReport(operation + " failed: " + DescribeResult(result));
}

void TPortello::ShowOptions() {
    if (OptionsDialog) OptionsDialog();
}

bool TPortello::OpenPort() {
    const std::string& path = option_.ConfigFilePath;
    if (auto line = UnreadableSettingsLine(path)) log_.WriteLine(*line);
    vt_result result = VT_PARAMETER_INVALID;
    // A longer path would reach the library cut short and name another file: it
    // is refused as an invalid parameter instead.
    if (path.size() < kPathBufferSize && path.find('\0') == std::string::npos) {
        std::array<char, kPathBufferSize> buffer{};
        std::memcpy(buffer.data(), path.data(), path.size());
        result = exports_.EncodeInit(buffer.data());
    }
    OpenResult = result;
    if (Succeeded(result)) {
        log_.WriteLine("系统初始化成功");
        return true;
    }
    log_.WriteLine("系统初始化失败: " + GetResultText(result));
    return false;
}

bool TPortello::ClosePort() {
    exports_.EncodeExit();
    return true;
}

bool TPortello::IssueCard(const std::string& RegisterId, const std::string& BuildingCode,
                          const std::string& FloorCode, const std::string& RoomNo, const std::string& GuestName,
                          TDateTime StartTime, TDateTime EndTime, bool IsCopy, int64_t& CardNo) {
    // Only the room number and the times go on the card.
    (void)RegisterId, (void)BuildingCode, (void)FloorCode, (void)GuestName;
    std::array<int16_t, 8> eraseId{};
    exports_.ClearCardData(eraseId.data());  // an erase that fails does not stop the issue

    std::array<int16_t, 6> start = TimeWords(StartTime);
    std::array<int16_t, 6> end = TimeWords(EndTime);
    std::array<int16_t, 12> rooms{};
    rooms[0] = RoomWord(RoomNo);
    std::array<int16_t, 8> cardId{};
    std::array<int16_t, 8> reserved{};
    std::array<int16_t, 4> areaList1{}, areaList2{}, auxList{};
    std::array<int16_t, 2> cardInfo{};
    vt_result result = exports_.MakeGuestCard(cardId.data(), reserved.data(), 0, areaList1.data(), areaList2.data(),
                                              rooms.data(), IsCopy ? 1 : 0, cardInfo.data(), auxList.data(),
                                              start.data(), end.data());
    LastResult = result;
    if (!Succeeded(result)) {
        lastFailure_ = result;
        log_.WriteLine("发卡失败：" + GetResultText(result));
        Failed("IssueCard for room " + RoomNo, result);
        return false;
    }
    Beep();
    CardsIssued.Add();
    CardNo = CardNumber(cardId.data(), rooms[0]);
    log_.WriteLine("发卡成功,卡号为:," + std::to_string(CardNo));
    return true;
}

bool TPortello::ReadCard(int64_t& CardNo) {
    TCardContents ignored;
    return ReadCardContents(CardNo, ignored);
}

bool TPortello::ReadCardContents(int64_t& CardNo, TCardContents& Contents) {
    std::array<int16_t, 8> cardId{}, reserved{};
    std::array<int16_t, 1> areaNo{}, copyFlag{}, cardKind{};
    std::array<int16_t, 4> areaList1{}, areaList2{}, auxList{};
    std::array<int16_t, 12> rooms{};
    std::array<int16_t, 6> start{}, end{};
    vt_result result = exports_.ReadCard(cardId.data(), reserved.data(), areaNo.data(), areaList1.data(),
                                         areaList2.data(), rooms.data(), copyFlag.data(), cardKind.data(),
                                         auxList.data(), start.data(), end.data());
    LastResult = result;
    if (!Succeeded(result)) {
        lastFailure_ = result;
        log_.WriteLine("读卡失败：" + GetResultText(result));
        Failed("ReadCard", result);
        return false;
    }
    Beep();
    CardNo = CardNumber(cardId.data(), rooms[0]);
    Contents.Kind = cardKind[0];
    Contents.Room = static_cast<uint16_t>(rooms[0]);
    Contents.IsCopy = copyFlag[0] != 0;
    std::copy_n(start.begin(), 5, Contents.Start.begin());
    std::copy_n(end.begin(), 5, Contents.End.begin());
    log_.WriteLine("读卡成功,卡号为:," + std::to_string(CardNo));
    return true;
}

bool TPortello::EraseCard() {
    std::array<int16_t, 8> cardId{};
    vt_result result = exports_.ClearCardData(cardId.data());
    LastResult = result;
    if (!Succeeded(result)) {
        lastFailure_ = result;
        log_.WriteLine("销卡失败：" + GetResultText(result));
        Failed("EraseCard", result);
        return false;
    }
    Beep();
    log_.WriteLine("销卡成功");
    return true;
}

}  // namespace portello
