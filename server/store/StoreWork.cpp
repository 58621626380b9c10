#include "store/StoreWork.h"

namespace portello {

std::optional<std::string> StoreDateTimeText(TDateTime value) {
    static const TDateTime first = *EncodeDateTime({1, 1, 1, 0, 0, 0});
    static const TDateTime last = *EncodeDateTime({9999, 12, 31, 23, 59, 59});
    if (value < first || value > last) return std::nullopt;
    return FormatDateTime(value);
}

std::optional<TDateTime> ParseStoreDateTime(std::string_view text) {
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    return ParseDateTime(text.substr(0, blank), text.substr(blank + 1));
}

bool Representable(const TStoreWork& work) {
    auto ok = [](TDateTime t) { return StoreDateTimeText(t).has_value(); };
    if (work.Room && !ok(work.Room->LastCheckInTime)) return false;
    if (work.Issue)
        for (const TIssueField& field : IssueFields)
            if (!IssueFieldText(*work.Issue, field)) return false;
    return true;
}

}  // namespace portello
