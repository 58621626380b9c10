#include "protocols/DoorlockMessageHandlerUnit.h"

#include <variant>

#include "protocols/DoorlockOperationsUnit.h"
#include "protocols/RequestDocumentUnit.h"
#include "store/IssueRecord.h"
#include "values/Conversions.h"
#include "values/Overloaded.h"

namespace portello {

namespace {

TDateTime DateTimeAt(const pugi::xml_node& root, int datePosition, int timePosition) {
    std::string date = ValueAt(root, datePosition), time = ValueAt(root, timePosition);
    std::optional<TDateTime> value = ParseDateTime(date, time);
    if (!value) throw TRequestError("'" + date + " " + time + "' is not a valid date and time");
    return *value;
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
    TDoorlockOperations operations(context_);
    operations.Received(text);

    pugi::xml_document document;
    pugi::xml_node root = ParseRequest(document, text);
    std::string type = RequestType(root);
    operations.Started();

    TResponse response;
    if (type == "IssueCard") {
        int64_t cardNo = 0;
        bool ok = IssueFromRequest(root, cardNo);
        response.ResultCode = ok ? "200" : "500";
        response.ResultMessage = ok ? "发卡成功" : "发卡失败";
        response.CardNo = cardNo;
        SendResponse(connection, response);
    } else if (type == "ReadCard") {
        TCardOutcome outcome = operations.ReadCard();
        response.ResultCode = outcome.Ok ? "200" : "500";
        response.ResultMessage = outcome.Ok ? "读卡成功" : "读卡失败";
        response.CardNo = outcome.CardNo;
        SendResponse(connection, response);
    } else if (type == "EraseCard") {
        TCardOutcome outcome = operations.EraseCard();
        response.ResultCode = outcome.Ok ? "200" : "500";
        response.ResultMessage = outcome.Ok ? "注销卡成功 " : "注销卡失败 ";
        SendResponse(connection, response);
    }
    operations.Finished();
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
    TGuestStay stay;
    stay.BuildingCode = ValueAt(root, 2);
    stay.FloorCode = ValueAt(root, 3);
    stay.RoomNo = ValueAt(root, 4);
    stay.Carried = ReadIssueFields(root);
    stay.CheckIn = DateTimeAt(root, 6, 7);
    stay.CheckOut = DateTimeAt(root, 8, 9);
    TCardOutcome outcome = TDoorlockOperations(context_).IssueCard(stay);
    if (outcome.Ok) CardNo = outcome.CardNo;
    return outcome.Ok;
}

}  // namespace portello
