#include "protocols/MemberMessageHandlerUnit.h"

#include "adapters/BaseMemberUnit.h"
#include "values/Conversions.h"
#include "settings/LogFileUnit.h"
#include "protocols/RequestDocumentUnit.h"

namespace portello {

namespace {

// The channel at an optional position: absent, or not an integer, means the
// hotel's own member card.
int32_t ChannelAt(const pugi::xml_node& root, int position) {
    std::optional<std::string> value = OptionalValueAt(root, position);
    return value ? IntegerOrDefault(*value, HotelMemberCardChannel) : HotelMemberCardChannel;
}

bool IsAsciiLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string MemberCardNumber(std::string_view readNumber) {
    std::string number;
    for (char c : readNumber)
        if (IsAsciiLetterOrDigit(c)) number += c;
    return number;
}

std::string TMemberMessageHandler::TResponse::Document() const {
    return "<DoorResponse><RequestID>" + EscapeXml(RequestID) + "</RequestID><ResultCode>" + EscapeXml(ResultCode) +
           "</ResultCode><ResultMessage>" + EscapeXml(ResultMessage) + "</ResultMessage><CardNo>" +
           EscapeXml(CardNo) + "</CardNo><ExpireDate>" + EscapeXml(ExpireDate) + "</ExpireDate><GuestName>" +
           EscapeXml(GuestName) + "</GuestName><Score>" + EscapeXml(Score) + "</Score><Password>" +
           EscapeXml(Password) + "</Password></DoorResponse>";
}

void TMemberMessageHandler::SendResponse(TConnection& connection, const TResponse& response) {
    std::string bytes = response.Document();
    bytes.push_back('\0');
    connection.Write(bytes);  // a peer that has gone is no concern of ours
}

void TMemberMessageHandler::HandleMessage(TConnection& connection, const std::string& text) {
    TLogFile& log = context_.Log;
    TBaseMember* member = context_.Member;
    log.WriteLine("收到消息: \r\n" + text);

    pugi::xml_document document;
    pugi::xml_node root = ParseRequest(document, text);
    const std::string type = RequestType(root);

    TResponse response;
    if (type == "WriteMemberCard") {
        ChildAt(root, 0);  // must be there; its value is not used
        const std::string cardNo = ValueAt(root, 1);
        const std::string value2 = ValueAt(root, 2), value3 = ValueAt(root, 3), value4 = ValueAt(root, 4);
        const int32_t channel = ChannelAt(root, 5);
        bool ok = member && member->WriteMemberCard(cardNo, value2, value3, value4, channel);
        response.ResultCode = ok ? "200" : "500";
        response.ResultMessage = ok ? "写卡成功" : "写卡失败";
        response.CardNo = cardNo;
        log.WriteLine((ok ? "写卡成功,卡号为:" : "写卡失败,卡号为:") + cardNo);
        SendResponse(connection, response);
    } else if (type == "ReadMemberCard") {
        const std::string flagText = ValueAt(root, 1);
        std::optional<int32_t> flag = ParseInteger(flagText);
        if (!flag) throw TRequestError("'" + flagText + "' is not a valid integer value");
        const int32_t channel = ChannelAt(root, 2);
        std::string cardNo, password, expireDate, guestName, score;
        bool ok = member && member->ReadMemberCard(*flag == 1, cardNo, password, expireDate, guestName, score, channel);
        if (ok) {
            response.ResultCode = "200";
            response.ResultMessage = "读卡成功";
            response.CardNo = MemberCardNumber(cardNo);
            response.ExpireDate = expireDate;
            response.GuestName = guestName;
            response.Score = score;
            response.Password = password;
            log.WriteLine("读卡成功，卡号为：" + response.CardNo);
        } else {
            response.ResultCode = "500";
            response.ResultMessage = "读卡失败";
            log.WriteLine("读卡失败");
        }
        SendResponse(connection, response);
    }
}

}  // namespace portello
