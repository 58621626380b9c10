#include "protocols/DoorlockMessageHandlerUnit.h"

#include <variant>

#include "adapters/BaseDoorlockUnit.h"
#include "values/Conversions.h"
#include "values/Overloaded.h"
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

// The issue row's fields that the request carries (IssueFields' request
// positions), read as they stand. Throws TRequestError for a missing position.
TIssueRecord ReadIssueFields(const pugi::xml_node& root);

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

namespace {

TIssueRecord ReadIssueFields(const pugi::xml_node& root) {
    TIssueRecord record;
    for (const TIssueField& field : IssueFields) {
        if (field.RequestPosition == 0) continue;
        std::string text = ValueAt(root, field.RequestPosition);
        std::visit(TOverloaded{
                       [&](std::string TIssueRecord::*m) { record.*m = std::move(text); },
                       [&](bool TIssueRecord::*m) { record.*m = BooleanText(text); },
                       [&](int32_t TIssueRecord::*m) {
                           std::optional<int32_t> number = ParseInteger(text);
                           if (!number) throw TRequestError("'" + text + "' is not a number");
                           record.*m = *number;
                       },
                       [&](TDateTime TIssueRecord::*) {
                           throw TRequestError("a date-time is read from two request elements");
                       },
                   },
                   field.Member);
    }
    return record;
}

}  // namespace

bool TDoorlockMessageHandler::IssueFromRequest(const pugi::xml_node& root, int64_t& CardNo) {
    const TSysOption& options = context_.SysOption;
    TDoorlockRecordManager& store = context_.Store;

    const std::string buildingCode = ValueAt(root, 2);
    const std::string floorCode = ValueAt(root, 3);
    const std::string roomNo = ValueAt(root, 4);
    // The row: the fields taken from the request as they stand, then those worked out here.
    TIssueRecord row = ReadIssueFields(root);
    row.CheckInTime = AddMinutes(DateTimeAt(root, 6, 7), -options.DelayMinutes);
    row.CheckOutTime = CardTime(AddMinutes(DateTimeAt(root, 8, 9), options.DelayMinutes2));
    row.RoomNo = buildingCode + floorCode + roomNo;
    row.CardType = 1;
    const std::string& roomKey = row.RoomNo;

    // A row this request must keep that the store could not keep: no card.
    if ((options.UseNativeDoorlockDb || options.SaveDoorlockRecord) && !store.CanKeepNextWrite()) return false;

    TDateTime start = row.CheckInTime;
    if (options.UseNativeDoorlockDb) {
        std::optional<TDateTime> stored = row.IsCopy ? store.GetLastCheckInTime(roomKey) : std::nullopt;
        if (stored) {
            start = *stored;
        } else {
            start = CardTime(AddMinutes(context_.Clock(), -options.DelayMinutes));
            if (row.IsCopy) store.AddRoom(roomKey, start);
        }
    }

    CardTime(start);
    bool ok = context_.Doorlock && context_.Doorlock->IssueCard(row.RegisterId, buildingCode, floorCode, roomNo,
                                                                row.GuestName, start, row.CheckOutTime, row.IsCopy,
                                                                CardNo);
    // The room's new time and the issue row: one transaction.
    TStoreWork work;
    if (ok && options.UseNativeDoorlockDb && !row.IsCopy)
        work.Room = TRoomChange{TRoomChange::TKind::Set, roomKey, start};
    if (options.SaveDoorlockRecord) {
        row.CardNo = ok ? std::to_string(CardNo) : "0";
        row.LastCheckInTime = start;
        row.OpratingTime = context_.Clock();
        work.Issue = std::move(row);
    }
    if (work.Room || work.Issue) store.Write(work);
    return ok;
}

}  // namespace portello
