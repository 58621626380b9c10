// Text conversions shared by Portello's settings, protocols and lock adapter.
// Everything here works on UTF-8 byte strings, the form all texts take inside
// the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portello {

// A signed 32-bit integer written as decimal text, or as hexadecimal text with the
// prefix "0x", "0X" or "$"; an optional sign may precede either. Hexadecimal text
// of up to eight digits is taken as a 32-bit pattern (so $FFFFFFFF is -1); decimal
// text must fit in 32 bits. Anything else, blanks included, is not a number.
std::optional<int32_t> ParseInteger(std::string_view text);

// ParseInteger, or the default when the text is not such a number.
int32_t IntegerOrDefault(std::string_view text, int32_t defaultValue);

// Decimal text only (optional sign, digits, fitting in 32 bits).
std::optional<int32_t> ParseDecimal(std::string_view text);

// The text without leading and trailing spaces and control characters (every
// byte up to and including the space).
std::string_view TrimBlanksAndControls(std::string_view text);

// ASCII letters compared without regard to case; every other byte exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). A dozen lines by hand: none of our libraries offers a
// plain validator without pulling in a text framework.
bool IsWellFormedUtf8(std::string_view bytes);

// Whether a code point is a character an XML document may hold (XML's Char
// production: tab, line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD,
// U+10000..U+10FFFF).
bool IsXmlChar(uint32_t codePoint);

// Whether the bytes are well-formed UTF-8 whose every character IsXmlChar.
bool IsXmlText(std::string_view bytes);

// The first maxCharacters characters of well-formed UTF-8 text.
std::string TruncateCharacters(std::string_view text, std::size_t maxCharacters);

// The text with CR and LF replaced by blanks, for messages that must stay on one
// log line.
std::string OnOneLine(std::string_view text);

}  // namespace portello
