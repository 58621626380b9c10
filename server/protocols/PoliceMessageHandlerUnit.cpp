#include "protocols/PoliceMessageHandlerUnit.h"

#include "adapters/BasePoliceUnit.h"
#include "values/Conversions.h"
#include "settings/LogFileUnit.h"
#include "protocols/RequestDocumentUnit.h"

namespace portello {

namespace {

std::string Element(const char* name, const std::string& value) {
    return std::string("<") + name + ">" + EscapeXml(value) + "</" + name + ">";
}

}  // namespace

std::string PoliceGuestText(const TPoliceGuest& guest) {
    std::optional<int32_t> gender = ParseDecimal(guest.GenderID);
    if (!gender) throw TRequestError("'" + guest.GenderID + "' is not a valid integer value");
    const int64_t salutation = int64_t{*gender} + 1;  // wide: GenderID may be the largest 32-bit value
    return "<Guest>" + Element("RoomNo", guest.RoomNo) + Element("EnterTime", guest.EnterTime) +
           "<IdCardTypeID>11</IdCardTypeID>" + Element("IdCardNo", guest.IdCardNo) + Element("Name", guest.Name) +
           Element("Nationality", guest.Nationality) + Element("GenderID", guest.GenderID) +
           Element("SalutationID", std::to_string(salutation)) + Element("CountryCode", guest.CountryCode) +
           Element("ProvinceCode", guest.ProvinceCode) + Element("Address", guest.Address) +
           Element("Birthday", guest.Birthday) + "</Guest>";
}

void TPoliceMessageHandler::HandleMessage(TConnection& connection, const std::string& text) {
    context_.Log.WriteLine("收到消息: \r\n" + text);
    const TPoliceGuest* guest = context_.Police ? context_.Police->GetGuest() : nullptr;
    SendResponse(connection, guest);
}

void TPoliceMessageHandler::SendResponse(TConnection& connection, const TPoliceGuest* guest) {
    const std::string response = "<PoliceResponse>" + (guest ? PoliceGuestText(*guest) : "") + "</PoliceResponse>";
    context_.Log.WriteLine("返回结果: \r\n" + response);
    std::string bytes = response;
    bytes.push_back('\0');
    connection.Write(bytes);  // a peer that has gone is no concern of ours
}

}  // namespace portello
