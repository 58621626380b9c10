#include "protocols/RequestDocumentUnit.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "values/Conversions.h"
#include "protocols/RequestHandlerUnit.h"

namespace portello {

namespace {

// parse_ws_pcdata_single keeps an element value of blanks only (" ") as it
// stands; white space between the root's children is still dropped. No DTD is
// read, so nothing but the standard references is expanded.
constexpr unsigned kReadOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// The same reading with references left as written and text outside the root
// kept, to see what the reader above forgives: text around the root, a second
// top-level element, and literal '<' in attribute values.
constexpr unsigned kRawOptions = (kReadOptions | pugi::parse_fragment) & ~pugi::parse_escapes;

int DigitValue(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether every character reference in raw text names a character XML allows.
// A reference is what the reader decodes: "&#" and decimal digits, or "&#x" and
// hexadecimal digits, then ";"; anything else stays text. The reader wraps large
// values round and decodes "&#0;" as the end of the value, so both are checked here.
bool ReferencesAreXmlChars(std::string_view raw) {
    for (std::size_t at = raw.find("&#"); at != std::string_view::npos; at = raw.find("&#", at + 2)) {
        std::size_t i = at + 2;
        const int base = i < raw.size() && raw[i] == 'x' ? 16 : 10;
        if (base == 16) ++i;
        uint32_t value = 0;
        const std::size_t first = i;
        for (int digit; i < raw.size() && (digit = DigitValue(raw[i], base)) >= 0; ++i)
            value = std::min<uint32_t>(value * base + digit, 0x110000);  // past U+10FFFF is past it
        if (i == first || i == raw.size() || raw[i] != ';') continue;
        if (!IsXmlChar(value)) return false;
    }
    return true;
}

// Visits every node of a document until check answers false.
template <typename Check>
bool EveryNode(pugi::xml_document& document, Check check) {
    struct Walker : pugi::xml_tree_walker {
        explicit Walker(Check& c) : check(c) {}
        bool for_each(pugi::xml_node& node) override { return ok = check(node); }
        Check& check;
        bool ok = true;
    } walker(check);
    document.traverse(walker);
    return walker.ok;
}

// What makes the text no XML document although the reader took it; empty when
// nothing does.
std::string RawFault(const std::string& text) {
    pugi::xml_document raw;
    if (pugi::xml_parse_result parsed = raw.load_buffer(text.data(), text.size(), kRawOptions, pugi::encoding_utf8);
        !parsed)
        return parsed.description();
    int elements = 0;
    for (pugi::xml_node node : raw.children()) {
        if (node.type() == pugi::node_element) ++elements;
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return "text outside the root";
    }
    if (elements > 1) return "more than one top-level element";
    std::string fault;
    EveryNode(raw, [&fault](pugi::xml_node& node) {
        if (node.type() == pugi::node_pcdata && !ReferencesAreXmlChars(node.value()))
            fault = "a reference to a character XML does not allow";
        std::unordered_set<std::string_view> names;
        for (pugi::xml_attribute attribute : node.attributes()) {
            if (!names.insert(attribute.name()).second) fault = "an attribute given twice";
            if (std::strchr(attribute.value(), '<')) fault = "'<' in an attribute value";
            if (!ReferencesAreXmlChars(attribute.value())) fault = "a reference to a character XML does not allow";
        }
        return fault.empty();
    });
    return fault;
}

// Whether every name and value, references resolved, is UTF-8 of characters XML allows.
bool HoldsXmlTextOnly(pugi::xml_document& document) {
    return EveryNode(document, [](pugi::xml_node& node) {
        if (!IsXmlText(node.name()) || !IsXmlText(node.value())) return false;
        for (pugi::xml_attribute attribute : node.attributes())
            if (!IsXmlText(attribute.name()) || !IsXmlText(attribute.value())) return false;
        return true;
    });
}

}  // namespace

pugi::xml_node ParseRequest(pugi::xml_document& document, const std::string& text) {
    pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), kReadOptions, pugi::encoding_utf8);
    pugi::xml_node root = document.document_element();
    if (!parsed || !root) throw TRequestError(std::string("the request is not an XML document: ") + parsed.description());
    if (std::string fault = RawFault(text); !fault.empty())
        throw TRequestError("the request is not an XML document: " + fault);
    if (!HoldsXmlTextOnly(document))
        throw TRequestError("the request is not an XML document: a character XML does not allow");
    return root;
}

std::string RequestType(const pugi::xml_node& root) {
    for (pugi::xml_attribute attribute : root.attributes())
        if (EqualsIgnoreCase(attribute.name(), "type")) return std::string(TrimBlanksAndControls(attribute.value()));
    return {};
}

namespace {

// The child at a position, or an empty node.
pugi::xml_node FindChild(const pugi::xml_node& root, int position) {
    int index = 0;
    for (pugi::xml_node child : root.children())
        if (index++ == position) return child;
    return {};
}

std::string NodeValue(const pugi::xml_node& child) {
    if (child.type() == pugi::node_element) return child.text().get();
    return child.value();
}

}  // namespace

pugi::xml_node ChildAt(const pugi::xml_node& root, int position) {
    pugi::xml_node child = FindChild(root, position);
    if (!child) throw TRequestError("the request has no element at position " + std::to_string(position));
    return child;
}

std::string ValueAt(const pugi::xml_node& root, int position) { return NodeValue(ChildAt(root, position)); }

std::optional<std::string> OptionalValueAt(const pugi::xml_node& root, int position) {
    pugi::xml_node child = FindChild(root, position);
    if (!child) return std::nullopt;
    return NodeValue(child);
}

// By hand: pugixml escapes only while it writes a whole tree, and its output
// differs from the fixed response texts (empty elements, quotes in text).
std::string EscapeXml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            // A carriage return written as it is reaches the reader as a line
            // feed (XML end-of-line handling); the reference keeps it.
            case '\r': escaped += "&#13;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace portello
