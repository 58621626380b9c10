// Reading the record store's rows back for the HTTP API and the front-desk page:
// the issue rows written since a time, and a room's stay (its last check-in and
// the keys cut for it since). Callers hold the request lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/StoreWork.h"
#include "values/LocalDateTime.h"

namespace portello {

class TDoorlockRecordManager;

// The issue rows whose OpratingTime is at or after since, oldest first, at most
// limit of them; nullopt when the store cannot be read (logged by the store).
std::optional<std::vector<TIssueRecord>> IssueRowsSince(TDoorlockRecordManager& store, TDateTime since, int limit);

// The same for one room (its key: building, floor and room number joined), the
// rows whose LastCheckInTime is at or after since.
std::optional<std::vector<TIssueRecord>> RoomIssueRows(TDoorlockRecordManager& store, const std::string& roomKey,
                                                       TDateTime since, int limit);

}  // namespace portello
