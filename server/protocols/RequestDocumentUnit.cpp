#include "RequestDocumentUnit.h"

#include "Conversions.h"
#include "RequestHandlerUnit.h"

namespace portello {

pugi::xml_node ParseRequest(pugi::xml_document& document, const std::string& text) {
    // parse_ws_pcdata_single keeps an element value of blanks only (" ") as it
    // stands; white space between the root's children is still dropped. No DTD is
    // read, so nothing but the standard references is expanded.
    pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(),
                                                         pugi::parse_default | pugi::parse_ws_pcdata_single,
                                                         pugi::encoding_utf8);
    pugi::xml_node root = document.document_element();
    if (!parsed || !root) throw TRequestError(std::string("the request is not an XML document: ") + parsed.description());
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
