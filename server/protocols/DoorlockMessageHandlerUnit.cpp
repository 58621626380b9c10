#include "protocols/DoorlockMessageHandlerUnit.h"

#include "adapters/BaseDoorlockUnit.h"
#include "values/Conversions.h"
#include "store/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"
#include "protocols/RequestDocumentUnit.h"
#include "settings/SysOptionUnit.h"

namespace portello {

namespace {

TDateTime DateTimeAt(const pugi::xml_node& root, int datePosition, int timePosition) {
    std::string date = ValueAt(root, datePosition), time = ValueAt(root, timePosition);
    std::optional<TDateTime> value = ParseDateTime(date, time);
    if (!value) throw TRequestError("'" + date + " " + time + "' is not a valid date and time");
    return *value;
}

// A card's start or end time; one the card cannot carry ends the request as an
// unreadable date does.
TDateTime CardTime(TDateTime value) {
    if (!CardCanHold(value)) throw TRequestError("'" + FormatDateTime(value) + "' is beyond the years a card can carry");
    return value;
}

// IsCopy: a number is true when not 0; otherwise "True" and "False" in any case;
// anything else is false.
bool BooleanText(const std::string& text) {
    if (auto number = ParseInteger(text)) return *number != 0;
    return EqualsIgnoreCase(text, "True");
}

}  // namespace

std::string TResponse::Document() const {
    return "<DoorResponse><RequestID>" + RequestID + "</RequestID><ResultCode>" + ResultCode +
           "</ResultCode><ResultMessage>" + ResultMessage + "</ResultMessage><CardNo>" + std::to_string(CardNo) +
           "</CardNo></DoorResponse>";
}

void TDoorlockMessageHandler::SendResponse(TConnection& connection, const TResponse& response) {
    std::string bytes = response.Document();
    bytes.push_back('\0');
    connection.Write(bytes);  // a peer that has gone is no concern of ours
}

void TDoorlockMessageHandler::HandleMessage(TConnection& connection, const std::string& text) {
    TLogFile& log = context_.Log;
    TBaseDoorlock* doorlock = context_.Doorlock;
    log.WriteLine("收到消息: \r\n" + text);

    pugi::xml_document document;
    pugi::xml_node root = ParseRequest(document, text);
    std::string type = RequestType(root);
    log.WriteLine("执行操作->");

    TResponse response;
    int64_t cardNo = 0;
    if (type == "IssueCard") {
        bool ok = IssueFromRequest(root, cardNo);
        response.ResultCode = ok ? "200" : "500";
        response.ResultMessage = ok ? "发卡成功" : "发卡失败";
        response.CardNo = ok ? cardNo : 0;
        log.WriteLine("房间(" + ValueAt(root, 4) + (ok ? ")发卡成功" : ")发卡失败"));
        SendResponse(connection, response);
    } else if (type == "ReadCard") {
        bool ok = doorlock && doorlock->ReadCard(cardNo);
        response.ResultCode = ok ? "200" : "500";
        response.ResultMessage = ok ? "读卡成功" : "读卡失败";
        response.CardNo = ok ? cardNo : 0;
        log.WriteLine(ok ? "读卡成功，卡号为：" + std::to_string(cardNo) : std::string("读卡失败"));
        SendResponse(connection, response);
    } else if (type == "EraseCard") {
        bool ok = doorlock && doorlock->EraseCard();
        response.ResultCode = ok ? "200" : "500";
        response.ResultMessage = ok ? "注销卡成功 " : "注销卡失败 ";
        log.WriteLine(ok ? "注销卡成功" : "注销卡失败");
        SendResponse(connection, response);
    }
    log.WriteLine("完成一次操作");
}

bool TDoorlockMessageHandler::IssueFromRequest(const pugi::xml_node& root, int64_t& CardNo) {
    const TSysOption& options = context_.SysOption;
    TDoorlockRecordManager& store = context_.Store;

    const std::string registerId = ValueAt(root, 1);
    const std::string buildingCode = ValueAt(root, 2);
    const std::string floorCode = ValueAt(root, 3);
    const std::string roomNo = ValueAt(root, 4);
    const std::string guestName = ValueAt(root, 5);
    const TDateTime checkIn = AddMinutes(DateTimeAt(root, 6, 7), -options.DelayMinutes);
    const TDateTime checkOut = CardTime(AddMinutes(DateTimeAt(root, 8, 9), options.DelayMinutes2));
    const bool isCopy = BooleanText(ValueAt(root, 10));
    const std::string roomKey = buildingCode + floorCode + roomNo;

    TDateTime start = checkIn;
    if (options.UseNativeDoorlockDb) {
        std::optional<TDateTime> stored = isCopy ? store.GetLastCheckInTime(roomKey) : std::nullopt;
        if (stored) {
            start = *stored;
        } else {
            start = CardTime(AddMinutes(context_.Clock(), -options.DelayMinutes));
            if (isCopy) store.AddRoom(roomKey, start);
        }
    }

    CardTime(start);
    bool ok = context_.Doorlock && context_.Doorlock->IssueCard(registerId, buildingCode, floorCode, roomNo,
                                                                guestName, start, checkOut, isCopy, CardNo);
    // The room's new time and the issue row: one transaction.
    TStoreWork work;
    if (ok && options.UseNativeDoorlockDb && !isCopy)
        work.Room = TRoomChange{TRoomChange::TKind::Set, roomKey, start};
    if (options.SaveDoorlockRecord)
        work.Issue = TIssueRecord{registerId, ok ? std::to_string(CardNo) : "0", roomKey, 1, start, checkIn,
                                  checkOut, isCopy, guestName, context_.Clock()};
    if (work.Room || work.Issue) store.Write(work);
    return ok;
}

}  // namespace portello
