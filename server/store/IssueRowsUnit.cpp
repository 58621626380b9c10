#include "store/IssueRowsUnit.h"

#include <soci/soci.h>

#include <array>

#include "store/DoorlockRecordManagerUnit.h"
#include "store/IssueRecord.h"

namespace portello {

namespace {

// The rows' fields are read as text, as the engines give them, and set through
// the issue record table; a null or unreadable value leaves the field empty.
std::optional<std::vector<TIssueRecord>> Select(TDoorlockRecordManager& store, const std::string& where,
                                                const std::optional<std::string>& roomKey, TDateTime since,
                                                int limit) {
    std::vector<TIssueRecord> rows;
    const std::string from = *StoreDateTimeText(since);
    bool ok = store.Run([&](soci::session& sql) {
        std::array<std::string, IssueFields.size()> texts;
        std::array<soci::indicator, IssueFields.size()> present{};
        soci::statement query(sql);
        for (std::size_t i = 0; i < IssueFields.size(); ++i) query.exchange(soci::into(texts[i], present[i]));
        query.exchange(soci::use(from, "Since"));
        if (roomKey) query.exchange(soci::use(*roomKey, "RoomNo"));
        query.exchange(soci::use(limit, "Limit"));
        query.alloc();
        query.prepare("select " + IssueColumnList() + " from T_IssueCardRecord where " + where +
                      " order by OpratingTime limit :Limit");
        query.define_and_bind();
        query.execute(false);
        while (query.fetch()) {
            TIssueRecord record;
            for (std::size_t i = 0; i < IssueFields.size(); ++i)
                if (present[i] == soci::i_ok) SetIssueFieldText(record, IssueFields[i], texts[i]);
            rows.push_back(std::move(record));
        }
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
