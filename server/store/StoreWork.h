// One request's writes to the record store, as plain values: the change of the
// room's row and the issue row (IssueRecord.h). The store writes them in one transaction, or
// keeps them in the outbox until it can (StoreOutbox.h).
//
// Date-times reach the database as text in one explicit form, "yyyy-mm-dd
// hh:nn:ss" with a four-digit year, whichever engine holds the store; a value
// outside the years 1 to 9999 has no such text and is refused before the
// database is reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/IssueRecord.h"
#include "values/LocalDateTime.h"

namespace portello {

struct TRoomChange {
    enum class TKind {
        Set,  // update the room's time; add the room when no row changed
        Add,  // add the room (a copy card found no time stored)
    };
    TKind Kind = TKind::Set;
    std::string RoomNo;
    TDateTime LastCheckInTime;
};

struct TStoreWork {
    std::optional<TRoomChange> Room;
    std::optional<TIssueRecord> Issue;
};

// "yyyy-mm-dd hh:nn:ss"; nullopt outside the years 1 to 9999.
std::optional<std::string> StoreDateTimeText(TDateTime value);
// The stored text back; accepts what StoreDateTimeText writes (and the shorter
// forms ParseDateTime reads), nullopt for anything else.
std::optional<TDateTime> ParseStoreDateTime(std::string_view text);
// Whether every date-time of the work has a stored form.
bool Representable(const TStoreWork& work);

}  // namespace portello
