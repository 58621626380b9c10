#include "store/IssueRowsUnit.h"

#include <soci/soci.h>

#include "store/DoorlockRecordManagerUnit.h"

namespace portello {

namespace {

constexpr const char* kColumns =
    "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName,"
    " OpratingTime from T_IssueCardRecord";

// A row's texts as the engines give them: date-times "yyyy-mm-dd hh:nn:ss",
// IsCopy 1/0 (SQLite) or t/f (PostgreSQL); a null or unreadable value is empty
// or the zero time.
struct TRowTexts {
    std::string RegisterId, CardNo, RoomNo, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName,
        OpratingTime;
    int CardType = 0;
    soci::indicator Present[10] = {};

    TIssueRecord Record() const {
        auto text = [&](const std::string& value, int column) { return Present[column] == soci::i_ok ? value : ""; };
        auto time = [&](const std::string& value, int column) {
            return Present[column] == soci::i_ok ? ParseStoreDateTime(value).value_or(TDateTime{}) : TDateTime{};
        };
        std::string copy = text(IsCopy, 7);
        return {text(RegisterId, 0), text(CardNo, 1), text(RoomNo, 2), Present[3] == soci::i_ok ? CardType : 0,
                time(LastCheckInTime, 4), time(CheckInTime, 5), time(CheckOutTime, 6),
                copy == "1" || copy == "t" || copy == "true", text(GuestName, 8), time(OpratingTime, 9)};
    }
};

std::optional<std::vector<TIssueRecord>> Select(TDoorlockRecordManager& store, const std::string& where,
                                                const std::optional<std::string>& roomKey, TDateTime since,
                                                int limit) {
    std::vector<TIssueRecord> rows;
    const std::string from = *StoreDateTimeText(since);
    bool ok = store.Run([&](soci::session& sql) {
        TRowTexts r;
        soci::statement query(sql);
        query.exchange(soci::into(r.RegisterId, r.Present[0]));
        query.exchange(soci::into(r.CardNo, r.Present[1]));
        query.exchange(soci::into(r.RoomNo, r.Present[2]));
        query.exchange(soci::into(r.CardType, r.Present[3]));
        query.exchange(soci::into(r.LastCheckInTime, r.Present[4]));
        query.exchange(soci::into(r.CheckInTime, r.Present[5]));
        query.exchange(soci::into(r.CheckOutTime, r.Present[6]));
        query.exchange(soci::into(r.IsCopy, r.Present[7]));
        query.exchange(soci::into(r.GuestName, r.Present[8]));
        query.exchange(soci::into(r.OpratingTime, r.Present[9]));
        query.exchange(soci::use(from, "Since"));
        if (roomKey) query.exchange(soci::use(*roomKey, "RoomNo"));
        query.exchange(soci::use(limit, "Limit"));
        // IsCopy and the times as text on both engines.
        query.alloc();
        query.prepare(std::string(kColumns) + " where " + where + " order by OpratingTime limit :Limit");
        query.define_and_bind();
        query.execute(false);
        while (query.fetch()) rows.push_back(r.Record());
    });
    if (!ok) return std::nullopt;
    return rows;
}

}  // namespace

std::optional<std::vector<TIssueRecord>> IssueRowsSince(TDoorlockRecordManager& store, TDateTime since, int limit) {
    return Select(store, "OpratingTime >= :Since", std::nullopt, since, limit);
}

std::optional<std::vector<TIssueRecord>> RoomIssueRows(TDoorlockRecordManager& store, const std::string& roomKey,
                                                       TDateTime since, int limit) {
    return Select(store, "LastCheckInTime >= :Since and RoomNo = :RoomNo", roomKey, since, limit);
}

}  // namespace portello
