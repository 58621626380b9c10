#include "SoakRequests.h"

#include <regex>

#include "PmsClient.h"

namespace portello::soak {

const char* KindName(TKind kind) {
    switch (kind) {
        case TKind::IssueNew: return "issue (new card)";
        case TKind::IssueCopy: return "issue (copy)";
        case TKind::Read: return "read";
        case TKind::Erase: return "erase";
    }
    return "?";
}

TRoom RoomAt(int index) { return TRoom{1000 + index}; }

std::string RegisterIdOf(int id) { return "SOAK-" + std::to_string(id); }
std::string GuestNameOf(int id) { return "客人 O'Brien & Söhne " + std::to_string(id); }

std::string RequestText(int id, TKind kind, const TRoom& room) {
    std::string requestId = std::to_string(id);
    if (kind == TKind::Read) return pms::ReadCardRequest(requestId);
    if (kind == TKind::Erase) return pms::EraseCardRequest(requestId);
    pms::TIssueCardFields fields;
    fields.RegisterId = RegisterIdOf(id);
    fields.BuildingCode = "01";
    fields.FloorCode = "02";
    fields.RoomNo = room.RoomNo();
    fields.GuestName = GuestNameOf(id);
    fields.CheckInDate = "2026-12-15";
    fields.CheckInTime = "14:00:00";
    fields.CheckOutDate = "2026-12-17";
    fields.CheckOutTime = "12:00:00";
    fields.IsCopy = kind == TKind::IssueCopy;
    return pms::IssueCardRequest(fields, requestId);
}

std::optional<TResponse> ParseResponse(TKind kind, const std::string& bytes, std::string& problem) {
    if (bytes.empty()) {
        problem = "no response";
        return std::nullopt;
    }
    std::size_t zero = bytes.find('\0');
    if (zero == std::string::npos) {
        problem = "a response without its zero byte";
        return std::nullopt;
    }
    if (zero + 1 != bytes.size()) {
        problem = std::to_string(bytes.size() - zero - 1) + " bytes after the response's zero byte";
        return std::nullopt;
    }
    static const std::regex form(
        "<DoorResponse><RequestID></RequestID><ResultCode>(200|500)</ResultCode>"
        "<ResultMessage>([^<]*)</ResultMessage><CardNo>(-?[0-9]+)</CardNo></DoorResponse>");
    std::string text = bytes.substr(0, zero);
    std::smatch match;
    if (!std::regex_match(text, match, form)) {
        problem = "not a DoorResponse of the protocol's form: " + text;
        return std::nullopt;
    }
    TResponse response;
    response.Ok = match[1] == "200";
    response.CardNo = std::stoll(match[3]);
    if (std::to_string(response.CardNo) != match[3]) {
        problem = "card number not in plain decimal: " + text;
        return std::nullopt;
    }
    const char* message = nullptr;
    switch (kind) {
        case TKind::IssueNew:
        case TKind::IssueCopy: message = response.Ok ? "发卡成功" : "发卡失败"; break;
        case TKind::Read: message = response.Ok ? "读卡成功" : "读卡失败"; break;
        case TKind::Erase: message = response.Ok ? "注销卡成功 " : "注销卡失败 "; break;
    }
    if (match[2] != message) {
        problem = "the message of another operation or outcome: " + text;
        return std::nullopt;
    }
    if ((!response.Ok || kind == TKind::Erase) && response.CardNo != 0) {
        problem = "a card number where the protocol has 0: " + text;
        return std::nullopt;
    }
    return response;
}

}  // namespace portello::soak
