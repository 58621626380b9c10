// Reading the XML requests of Portello's protocols. Every protocol's request is a
// document whose root (of any name) carries a "type" attribute and whose
// parameters are the root's children taken by position, names not examined.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace portello {

// Parses the request text into the document and answers its root element.
// Throws TRequestError when the text is not a well-formed XML document with a
// root: also for text or a second element beside the root, an attribute given
// twice, '<' in an attribute value, and a character XML does not allow (invalid
// UTF-8, a control character, a surrogate, U+FFFE/U+FFFF, past U+10FFFF), whether
// written or referenced. A lone '&' and undeclared entity references stay text.
pugi::xml_node ParseRequest(pugi::xml_document& document, const std::string& text);

// The value of the root's "type" attribute, whose name is matched without regard
// to case, without leading and trailing spaces and control characters; empty
// when absent.
std::string RequestType(const pugi::xml_node& root);

// The root's child at a position counted from 0. Text between the children that
// is only white space is no child; any other text counts. Throws TRequestError
// when there is no child at that position.
pugi::xml_node ChildAt(const pugi::xml_node& root, int position);

// The value of the child at a position as it stands, references resolved, not
// trimmed. Throws TRequestError when there is no such child.
std::string ValueAt(const pugi::xml_node& root, int position);

// ValueAt for an optional parameter: nothing when there is no such child.
std::optional<std::string> OptionalValueAt(const pugi::xml_node& root, int position);

// The text with the five XML special characters (& < > " ') written as entity
// references and a carriage return as "&#13;", for values inserted into a
// response document, so that an XML reader gets the value back exactly; any
// other text comes back byte for byte.
std::string EscapeXml(std::string_view text);

}  // namespace portello
