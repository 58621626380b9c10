// TDoorlockOperations: the door-lock interface's request handling, shared by its
// two front doors — the XML protocol on the PMS port (TDoorlockMessageHandler)
// and the JSON API over HTTPS (TJsonApi). Both parse their request their own
// way and then call these operations, so equal requests make the same library
// calls in the same order, leave the same card, the same rows in T_Room and
// T_IssueCardRecord and the same log lines:
//
//   Received(text)   "收到消息: " and the request
//   Started()        "执行操作->"
//   IssueCard(stay)  the card's start and end from the stay, the delays and the
//                    room's stored check-in; the lock adapter's IssueCard; the
//                    room's time and the issue row; "房间(…)发卡成功" or "…发卡失败"
//   ReadCard()       "读卡成功，卡号为：…" or "读卡失败"
//   EraseCard()      "注销卡成功" or "注销卡失败"
//   Finished()       "完成一次操作"
//
// The caller holds the request lock from Received to Finished.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "adapters/BaseDoorlockUnit.h"
#include "protocols/ServerContextUnit.h"
#include "store/IssueRecord.h"
#include "values/LocalDateTime.h"

namespace soci {
class session;
}

namespace portello {

// A guest's stay as a request asks for a card: the issue row's fields that the
// request carries as they stand (those of IssueFields with a request element:
// RegisterId, GuestName, IsCopy), the room's codes, and the times as the PMS
// sent them, before the delays of the settings. The operations work out the
// row's other fields.
struct TGuestStay {
    TIssueRecord Carried;
    std::string BuildingCode, FloorCode, RoomNo;
    TDateTime CheckIn{}, CheckOut{};
};

struct TCardOutcome {
    bool Ok = false;
    int64_t CardNo = 0;  // 0 unless a card number was obtained
    // The library's result code when Ok is false (TBaseDoorlock::LastFailure);
    // 0 when there is no lock adapter or it cannot say.
    int32_t Failure = 0;
    // IssueCard: the times written on the card.
    TDateTime Start{}, End{};
    // ReadCard: what the card holds.
    TCardContents Contents;
    // IssueCard: the caller's statements (alsoInTransaction) were committed with
    // the room's time and the issue row.
    bool KeptWithRows = false;
};


class TDoorlockOperations {
public:
    explicit TDoorlockOperations(TServerContext& context) : context_(context) {}

    void Received(std::string_view text);
    void Started();
    void Finished();

    // Throws TRequestError, before the card or the store is touched, when a
    // start or end time is one a card cannot carry. alsoInTransaction, when the
    // request writes rows, runs in their transaction with the outcome (the JSON
    // API keeps its answer for retries there).
    using TAlsoInTransaction = std::function<void(soci::session&, const TCardOutcome&)>;
    TCardOutcome IssueCard(const TGuestStay& stay, const TAlsoInTransaction& alsoInTransaction = {});
    TCardOutcome ReadCard();
    TCardOutcome EraseCard();

private:
    TServerContext& context_;
};

}  // namespace portello
