// The issue row: one row of T_IssueCardRecord per card issue attempt. Its fields
// are named once, in IssueFields below, each with the request element it comes
// from, its column and its position in an outbox entry. The door-lock handler
// reads the request through the table, the store builds its insert from it, the
// outbox writes and reads its entries by it, and the tests select and compare
// rows by it; the schema steps (StoreSchema.cpp) add its columns.
//
// Adding a field: a member here, one row in IssueFields (its outbox position the
// next free one), and a schema step that adds its column (AddIssueColumn).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "values/LocalDateTime.h"

namespace portello {

struct TIssueRecord {
    std::string RegisterId, CardNo, RoomNo;
    int32_t CardType = 1;
    TDateTime LastCheckInTime{}, CheckInTime{}, CheckOutTime{};
    bool IsCopy = false;
    std::string GuestName;
    TDateTime OpratingTime{};

    friend bool operator==(const TIssueRecord&, const TIssueRecord&) = default;
};

// The member a field is held in; its type is the field's type.
using TIssueMember = std::variant<std::string TIssueRecord::*, int32_t TIssueRecord::*, TDateTime TIssueRecord::*,
                                  bool TIssueRecord::*>;

struct TIssueField {
    TIssueMember Member;
    // The request's child at this position, taken as it stands (a yes/no field as
    // boolean text); 0 when the handler works the value out (Source says how).
    int RequestPosition;
    std::string_view Source;
    std::string_view Column;  // in T_IssueCardRecord
    int OutboxPosition;       // in an outbox entry's issue part; fixed once written
};

// clang-format off
inline constexpr std::array<TIssueField, 10> IssueFields{{
    // member                          request  source                                              column             outbox
    {&TIssueRecord::RegisterId,        1,       "position 1",                                       "RegisterId",      0},
    {&TIssueRecord::CardNo,            0,       "the card number issued, 0 when none was",          "CardNo",          1},
    {&TIssueRecord::RoomNo,            0,       "positions 2, 3 and 4 joined: the room key",        "RoomNo",          2},
    {&TIssueRecord::CardType,          0,       "1: a guest card",                                  "CardType",        3},
    {&TIssueRecord::LastCheckInTime,   0,       "the start time written on the card",               "LastCheckInTime", 4},
    {&TIssueRecord::CheckInTime,       0,       "positions 6 and 7, less DelayMinutes",             "CheckInTime",     5},
    {&TIssueRecord::CheckOutTime,      0,       "positions 8 and 9, plus DelayMinutes2",            "CheckOutTime",    6},
    {&TIssueRecord::IsCopy,            10,      "position 10",                                      "IsCopy",          7},
    {&TIssueRecord::GuestName,         5,       "position 5",                                       "GuestName",       8},
    {&TIssueRecord::OpratingTime,      0,       "the local time the row is made",                   "OpratingTime",    9},
}};
// clang-format on

// Outbox positions run from 0 without a gap, so an entry written before a field
// was added is the same list cut short.
constexpr bool OutboxPositionsAreDense() {
    std::array<bool, IssueFields.size()> seen{};
    for (const TIssueField& field : IssueFields) {
        if (field.OutboxPosition < 0 || field.OutboxPosition >= static_cast<int>(IssueFields.size()) ||
            seen[static_cast<std::size_t>(field.OutboxPosition)])
            return false;
        seen[static_cast<std::size_t>(field.OutboxPosition)] = true;
    }
    return true;
}
static_assert(OutboxPositionsAreDense(), "outbox positions must be 0, 1, 2 ... each once");

// The field of a column; nullptr when no field has it.
const TIssueField* IssueFieldOfColumn(std::string_view column);

// "RegisterId, CardNo, ..." in the table's order, for statements.
std::string IssueColumnList(std::string_view separator = ", ");

// A field's value as text in the one stored form: text as it is, numbers in
// decimal, yes/no as "1" or "0", date-times as "yyyy-mm-dd hh:nn:ss"; nullopt for
// a date-time outside the years 1 to 9999.
std::optional<std::string> IssueFieldText(const TIssueRecord& record, const TIssueField& field);
// Sets a field from that form (a yes/no also from "t"/"true"/"f"/"false");
// answers false, changing nothing, when the text does not read as the field's type.
bool SetIssueFieldText(TIssueRecord& record, const TIssueField& field, std::string_view text);

}  // namespace portello
