#include "store/StoreLocation.h"

#include <regex>

namespace portello {

namespace {

constexpr std::string_view kPostgresql = "postgresql:";

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A value of libpq's keyword form: a word, or quoted with backslash escapes.
const std::regex& PasswordKeyword() {
    static const std::regex keyword(R"((^|\s)password\s*=\s*('(?:[^'\\]|\\.)*'|\S+))");
    return keyword;
}

std::string Unquote(const std::string& value) {
    if (value.size() < 2 || value.front() != '\'') return value;
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

}  // namespace

TStoreLocation TStoreLocation::FromSetting(std::string_view setting) {
    setting = Trim(setting);
    TStoreLocation location;
    if (setting.empty()) return location;
    if (!setting.starts_with(kPostgresql)) {
        location.Engine = TEngine::Unknown;
        return location;
    }
    location.Engine = TEngine::Postgresql;
    location.ConnectInfo = std::string(Trim(setting.substr(kPostgresql.size())));
    std::smatch match;
    if (std::regex_search(location.ConnectInfo, match, PasswordKeyword())) location.password_ = Unquote(match[2]);
    // Without limits a server that no longer answers would hold every request (and
    // the request lock) for as long as TCP keeps trying: give up after seconds.
    if (location.ConnectInfo.find("connect_timeout") == std::string::npos)
        location.ConnectInfo += " connect_timeout=5";
    if (location.ConnectInfo.find("tcp_user_timeout") == std::string::npos)
        location.ConnectInfo += " tcp_user_timeout=10000";
    return location;
}

std::string TStoreLocation::Redact(std::string text) const {
    if (!password_.empty())
        for (std::size_t at = text.find(password_); at != std::string::npos; at = text.find(password_, at + 3))
            text.replace(at, password_.size(), "***");
    return text;
}

std::string TStoreLocation::Describe() const {
    switch (Engine) {
        case TEngine::Sqlite: return "SQLite";
        case TEngine::Unknown: return "unknown";
        case TEngine::Postgresql: break;
    }
    return "postgresql: " + std::regex_replace(ConnectInfo, PasswordKeyword(), "$1password=***");
}

}  // namespace portello
