#include "protocols/DoorlockOperationsUnit.h"

#include "protocols/RequestHandlerUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"
#include "store/DoorlockRecordManagerUnit.h"

namespace portello {

namespace {

// A card's start or end time; one the card cannot carry ends the request as an
// unreadable date does.
TDateTime CardTime(TDateTime value) {
    if (!CardCanHold(value)) throw TRequestError("'" + FormatDateTime(value) + "' is beyond the years a card can carry");
    return value;
}

}  // namespace

void TDoorlockOperations::Received(std::string_view text) { context_.Log.WriteLine("收到消息: \r\n" + std::string(text)); }

void TDoorlockOperations::Started() { context_.Log.WriteLine("执行操作->"); }

void TDoorlockOperations::Finished() { context_.Log.WriteLine("完成一次操作"); }

TCardOutcome TDoorlockOperations::IssueCard(const TGuestStay& stay, const TAlsoInTransaction& alsoInTransaction) {
    const TSysOption& options = context_.SysOption;
    TDoorlockRecordManager& store = context_.Store;
    TBaseDoorlock* doorlock = context_.Doorlock;

    // The row: the fields the request carries as they stand, then those worked out here.
    TIssueRecord row = stay.Carried;
    row.CheckInTime = AddMinutes(stay.CheckIn, -options.DelayMinutes);
    row.CheckOutTime = CardTime(AddMinutes(stay.CheckOut, options.DelayMinutes2));
    row.RoomNo = stay.BuildingCode + stay.FloorCode + stay.RoomNo;
    row.CardType = 1;
    const std::string roomKey = row.RoomNo;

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
    TCardOutcome outcome;
    outcome.Start = start;
    outcome.End = row.CheckOutTime;
    outcome.Ok = doorlock && doorlock->IssueCard(row.RegisterId, stay.BuildingCode, stay.FloorCode, stay.RoomNo,
                                                 row.GuestName, start, row.CheckOutTime, row.IsCopy, outcome.CardNo);
    if (!outcome.Ok) {
        outcome.CardNo = 0;
        outcome.Failure = doorlock ? doorlock->LastFailure() : 0;
    }
    // The room's new time and the issue row: one transaction.
    TStoreWork work;
    if (outcome.Ok && options.UseNativeDoorlockDb && !row.IsCopy)
        work.Room = TRoomChange{TRoomChange::TKind::Set, roomKey, start};
    if (options.SaveDoorlockRecord) {
        row.CardNo = std::to_string(outcome.CardNo);  // 0 when no card was issued
        row.LastCheckInTime = start;
        row.OpratingTime = context_.Clock();
        work.Issue = std::move(row);
    }
    if (work.Room || work.Issue) {
        std::function<void(soci::session&)> also;
        if (alsoInTransaction) also = [&](soci::session& sql) { alsoInTransaction(sql, outcome); };
        outcome.KeptWithRows = store.Write(work, also) && alsoInTransaction;
    }
    context_.Log.WriteLine("房间(" + stay.RoomNo + (outcome.Ok ? ")发卡成功" : ")发卡失败"));
    return outcome;
}

TCardOutcome TDoorlockOperations::ReadCard() {
    TBaseDoorlock* doorlock = context_.Doorlock;
    TCardOutcome outcome;
    outcome.Ok = doorlock && doorlock->ReadCardContents(outcome.CardNo, outcome.Contents);
    if (!outcome.Ok) {
        outcome.CardNo = 0;
        outcome.Failure = doorlock ? doorlock->LastFailure() : 0;
    }
    context_.Log.WriteLine(outcome.Ok ? "读卡成功，卡号为：" + std::to_string(outcome.CardNo) : std::string("读卡失败"));
    return outcome;
}

TCardOutcome TDoorlockOperations::EraseCard() {
    TBaseDoorlock* doorlock = context_.Doorlock;
    TCardOutcome outcome;
    outcome.Ok = doorlock && doorlock->EraseCard();
    if (!outcome.Ok) outcome.Failure = doorlock ? doorlock->LastFailure() : 0;
    context_.Log.WriteLine(outcome.Ok ? "注销卡成功" : "注销卡失败");
    return outcome;
}

}  // namespace portello
