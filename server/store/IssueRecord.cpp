// The issue row's fields as text, by the table of IssueRecord.h.
#include "store/IssueRecord.h"

#include "store/StoreWork.h"
#include "values/Conversions.h"
#include "values/Overloaded.h"

namespace portello {

const TIssueField* IssueFieldOfColumn(std::string_view column) {
    for (const TIssueField& field : IssueFields)
        if (field.Column == column) return &field;
    return nullptr;
}

std::string IssueColumnList(std::string_view separator) {
    std::string list;
    for (const TIssueField& field : IssueFields) {
        if (!list.empty()) list += separator;
        list += field.Column;
    }
    return list;
}

std::optional<std::string> IssueFieldText(const TIssueRecord& record, const TIssueField& field) {
    return std::visit(
        TOverloaded{
            [&](std::string TIssueRecord::*m) -> std::optional<std::string> { return record.*m; },
            [&](int32_t TIssueRecord::*m) -> std::optional<std::string> { return std::to_string(record.*m); },
            [&](bool TIssueRecord::*m) -> std::optional<std::string> { return record.*m ? "1" : "0"; },
            [&](TDateTime TIssueRecord::*m) { return StoreDateTimeText(record.*m); },
        },
        field.Member);
}

bool SetIssueFieldText(TIssueRecord& record, const TIssueField& field, std::string_view text) {
    return std::visit(TOverloaded{
                          [&](std::string TIssueRecord::*m) {
                              record.*m = std::string(text);
                              return true;
                          },
                          [&](int32_t TIssueRecord::*m) {
                              std::optional<int32_t> value = ParseDecimal(text);
                              if (value) record.*m = *value;
                              return value.has_value();
                          },
                          [&](bool TIssueRecord::*m) {
                              bool yes = text == "1" || text == "t" || text == "true";
                              if (!yes && text != "0" && text != "f" && text != "false") return false;
                              record.*m = yes;
                              return true;
                          },
                          [&](TDateTime TIssueRecord::*m) {
                              std::optional<TDateTime> value = ParseStoreDateTime(text);
                              if (value) record.*m = *value;
                              return value.has_value();
                          },
                      },
                      field.Member);
}

}  // namespace portello
