#include "values/Conversions.h"

#include <charconv>
#include <limits>

#include "text/equals_ignore_case.h"

namespace portello {

namespace {

std::optional<int64_t> Digits(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<int64_t>(value);
}

// Splits off an optional sign; returns false for a negative number.
bool TakeSign(std::string_view& text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        bool negative = text.front() == '-';
        text.remove_prefix(1);
        return !negative;
    }
    return true;
}

std::optional<int32_t> Signed(bool positive, int64_t magnitude, bool wrapPattern) {
    int64_t value = positive ? magnitude : -magnitude;
    if (wrapPattern) return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// from_chars accepts no sign of its own after ours, so "--5" and "+-5" fail there.
bool StartsWithDigit(std::string_view s, int base) {
    if (s.empty()) return false;
    char c = s.front();
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

}  // namespace

std::optional<int32_t> ParseDecimal(std::string_view text) {
    bool positive = TakeSign(text);
    if (!StartsWithDigit(text, 10)) return std::nullopt;
    auto magnitude = Digits(text, 10);
    if (!magnitude) return std::nullopt;
    return Signed(positive, *magnitude, false);
}

std::optional<int32_t> ParseInteger(std::string_view text) {
    std::string_view rest = text;
    bool positive = TakeSign(rest);
    std::string_view hex;
    if (rest.starts_with("0x") || rest.starts_with("0X"))
        hex = rest.substr(2);
    else if (rest.starts_with("$"))
        hex = rest.substr(1);
    else
        return ParseDecimal(text);
    if (hex.size() > 8 || !StartsWithDigit(hex, 16)) return std::nullopt;
    auto magnitude = Digits(hex, 16);
    if (!magnitude) return std::nullopt;
    return Signed(positive, *magnitude, true);
}

int32_t IntegerOrDefault(std::string_view text, int32_t defaultValue) {
    return ParseInteger(text).value_or(defaultValue);
}

std::string_view TrimBlanksAndControls(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return vt::EqualsIgnoreCase(a, b); }

bool IsWellFormedUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    auto continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char c = at(i);
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!continuation(i + 1)) return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2)) return false;
            unsigned char c1 = at(i + 1);
            if (c == 0xE0 && c1 < 0xA0) return false;  // overlong
            if (c == 0xED && c1 > 0x9F) return false;  // UTF-16 surrogates
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return false;
            unsigned char c1 = at(i + 1);
            if (c == 0xF0 && c1 < 0x90) return false;  // overlong
            if (c == 0xF4 && c1 > 0x8F) return false;  // above U+10FFFF
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsXmlText(std::string_view bytes) {
    if (!IsWellFormedUtf8(bytes)) return false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        if (!IsXmlChar(c)) return false;
        i += length;
    }
    return true;
}

std::string TruncateCharacters(std::string_view text, std::size_t maxCharacters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (count == maxCharacters) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

std::string OnOneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

}  // namespace portello
