// Makes the manual page vantrel(3) from vantrel.h, so that the page says what the
// header says: every export with its arguments, its documentation and its result
// codes per card technology, the result code table and the conventions.
//
//   vantrel_man_page HEADER VERSION OUTPUT
//
// What it reads in the header: the opening comment (the conventions), the enum
// of VT_* result codes with their comments, section comments ("/* ----- name --"),
// the comment before each group of VT_API declarations (which must list the
// group's "Results"), the declarations with their trailing comments, and the
// VT_BUILDER_ARGS macro. In a comment, a line indented by two or more spaces
// (after " * ") is kept as it stands; other lines are prose, filled by the
// formatter. Exits with status 1 and a message when an export lacks its
// documentation, so the page cannot silently lose one.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Text for the formatter: backslashes and hyphens escaped, and a line that would
// start with a control character made plain.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string collapseSpaces(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !out.empty() && out.back() != '(' && c != ')' && c != ',' && c != ';') out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// A comment's lines without the comment marks: "/* a", " * b", " * c */" -> a, b, c.
std::vector<std::string> commentBody(const std::vector<std::string>& lines) {
    std::vector<std::string> body;
    for (std::string line : lines) {
        if (auto end = line.find("*/"); end != std::string::npos) line = line.substr(0, end);
        std::string t = line;
        auto first = t.find_first_not_of(' ');
        if (first != std::string::npos && t.compare(first, 2, "/*") == 0) {
            t = t.substr(first + 2);
        } else if (first != std::string::npos && t[first] == '*') {
            t = t.substr(first + 1);
        }
        if (!t.empty() && t[0] == ' ') t = t.substr(1);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        body.push_back(t);
    }
    while (!body.empty() && body.front().empty()) body.erase(body.begin());
    while (!body.empty() && body.back().empty()) body.pop_back();
    return body;
}

std::size_t leadingSpaces(const std::string& s) {
    const auto n = s.find_first_not_of(' ');
    return n == std::string::npos ? s.size() : n;
}

// A comment's text: prose is filled by the formatter; "- item" lines are
// bullets; an indented "label  text" line is an item of a list (a result code,
// a card technology, an argument), its more deeply indented lines after it the
// rest of its text; another indented line is kept as it stands.
void writeText(std::ostream& out, const std::vector<std::string>& body) {
    const std::regex bullet(R"(^( *)- (.*)$)");
    const std::regex labelled(R"(^( {2,})(\S+(?: \S+)*?) {2,}(\S.*)$)");
    enum class State { Prose, Item, Kept } state = State::Prose;
    std::size_t itemIndent = 0;
    for (const std::string& line : body) {
        std::smatch m;
        if (state == State::Kept && leadingSpaces(line) < 2) out << ".fi\n";
        if (line.empty()) {
            out << ".PP\n";
            state = State::Prose;
        } else if (std::regex_match(line, m, bullet)) {
            out << ".IP \\(bu 2\n" << roff(m[2].str()) << "\n";
            state = State::Item;
            itemIndent = m[1].length();
        } else if (state == State::Item && leadingSpaces(line) > itemIndent) {
            out << roff(trim(line)) << "\n";
        } else if (std::regex_match(line, m, labelled)) {
            out << ".TP 12\n" << roff(m[2].str()) << "\n" << roff(m[3].str()) << "\n";
            state = State::Item;
            itemIndent = m[1].length();
        } else if (leadingSpaces(line) >= 2) {
            if (state != State::Kept) out << ".nf\n";
            out << roff(line) << "\n";
            state = State::Kept;
        } else {
            if (state == State::Item) out << ".PP\n";
            out << roff(line) << "\n";
            state = State::Prose;
        }
    }
    if (state == State::Kept) out << ".fi\n";
}

// A declaration in lines of at most 72 characters, broken after commas and
// continued under the first argument.
std::vector<std::string> declarationLines(const std::string& text) {
    constexpr std::size_t kWidth = 72;
    std::vector<std::string> lines;
    const std::size_t open = text.find('(');
    std::string line;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t comma = text.find(", ", from);
        std::string piece = comma == std::string::npos ? text.substr(from) : text.substr(from, comma + 1 - from);
        if (!line.empty() && line.size() + 1 + piece.size() > kWidth) {
            lines.push_back(line);
            line = std::string(open + 1, ' ') + piece;
        } else {
            line += (line.empty() || from == 0 ? "" : " ") + piece;
        }
        if (comma == std::string::npos) break;
        from = comma + 2;
    }
    lines.push_back(line);
    return lines;
}

void writeDeclaration(std::ostream& out, const std::string& text) {
    for (const std::string& line : declarationLines(text)) out << "\\fB" << roff(line) << "\\fR\n";
}

struct Declaration {
    std::string text;     // "vt_result EncodeInit(char *buffer);"
    std::string name;
    std::string comment;  // trailing comment, if any
};

struct Group {
    std::vector<std::string> doc;
    std::vector<Declaration> declarations;
};

struct Section {
    std::string title;
    std::vector<std::string> intro;
    std::vector<Group> groups;
};

struct Header {
    std::vector<std::string> conventions;
    std::vector<std::pair<std::string, std::string>> codes;  // "VT_OK (1)", comment
    std::vector<Section> sections;
    std::string builderArgs;
};

bool fail(const std::string& message) {
    std::cerr << "vantrel_man_page: " << message << "\n";
    return false;
}

bool parse(std::istream& in, Header& h) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::regex sectionStart(R"(^/\* -{4,} ([^-].*?) --\s*$)");
    const std::regex code(R"(^\s*(VT_[A-Z_]+)\s*=\s*(-?[0-9]+),?\s*/\*\s*(.*?)\s*\*/)");
    const std::regex declaration(R"(^VT_API vt_result ([A-Za-z0-9_]+)\()");

    std::vector<std::string> pending;  // the last comment, until a declaration takes it
    bool inEnum = false;
    std::size_t i = 0;
    auto readComment = [&](std::size_t from) {
        std::vector<std::string> c;
        for (i = from; i < lines.size(); ++i) {
            c.push_back(lines[i]);
            if (lines[i].find("*/") != std::string::npos) break;
        }
        return c;
    };
    for (i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::smatch m;
        if (i == 0 && line.rfind("/*", 0) == 0) {
            h.conventions = commentBody(readComment(i));
            continue;
        }
        if (line.rfind("enum {", 0) == 0) {
            inEnum = true;
            pending.clear();
            continue;
        }
        if (inEnum) {
            if (std::regex_search(line, m, code)) h.codes.push_back({m[1].str() + " (" + m[2].str() + ")", m[3].str()});
            if (line.find("};") != std::string::npos) inEnum = false;
            continue;
        }
        if (std::regex_match(line, m, sectionStart)) {
            const std::string title = m[1].str();
            std::vector<std::string> c = readComment(i);
            c.erase(c.begin());  // the title line
            h.sections.push_back({title, commentBody(c), {}});
            pending.clear();
            continue;
        }
        if (line.rfind("/*", 0) == 0) {
            pending = commentBody(readComment(i));
            continue;
        }
        if (line.rfind("#define VT_BUILDER_ARGS", 0) == 0) {
            std::string args;
            for (++i; i < lines.size(); ++i) {
                std::string l = lines[i];
                const bool more = !l.empty() && l.back() == '\\';
                if (more) l.pop_back();
                args += " " + l;
                if (!more) break;
            }
            h.builderArgs = collapseSpaces(trim(args));
            continue;
        }
        if (std::regex_search(line, m, declaration)) {
            if (h.sections.empty()) return fail(m[1].str() + " comes before the first section");
            Declaration d;
            d.name = m[1].str();
            std::string text;
            for (; i < lines.size(); ++i) {
                text += " " + lines[i];
                if (lines[i].find(';') != std::string::npos) break;
            }
            const auto semicolon = text.find(';');
            d.text = collapseSpaces(trim(text.substr(0, semicolon + 1)).substr(std::string("VT_API ").size()));
            if (auto c = text.find("/*", semicolon); c != std::string::npos) {
                const auto end = text.find("*/", c);
                d.comment = trim(text.substr(c + 2, end == std::string::npos ? std::string::npos : end - c - 2));
            }
            Section& s = h.sections.back();
            if (!pending.empty() || s.groups.empty()) {
                if (pending.empty()) return fail(d.name + " has no comment before it");
                bool results = false;
                for (const std::string& l : pending) results |= l.find("Results") != std::string::npos;
                if (!results) return fail("the comment before " + d.name + " lists no \"Results\"");
                s.groups.push_back({pending, {}});
                pending.clear();
            }
            s.groups.back().declarations.push_back(d);
            continue;
        }
    }
    if (h.conventions.empty()) return fail("no opening comment");
    if (h.codes.empty()) return fail("no result codes");
    return true;
}

void write(std::ostream& out, const Header& h, const std::string& version) {
    out << ".\\\" Made by the build from vantrel.h; edit the header, not this page.\n"
        << ".TH VANTREL 3 \"\" \"Vantrel " << roff(version) << "\" \"Vantrel\"\n"
        << ".SH NAME\n"
        << "vantrel \\- the C interface of libvantrel, the hotel lock\\-card encoder library\n"
        << ".SH SYNOPSIS\n"
        << ".nf\n"
        << ".B #include <vantrel.h>\n"
        << ".PP\n";
    for (const Section& s : h.sections)
        for (const Group& g : s.groups)
            for (const Declaration& d : g.declarations) writeDeclaration(out, d.text);
    out << ".fi\n"
        << ".PP\n"
        << "Link with\n"
        << ".BR \\-lvantrel ;\n"
        << ".B pkg\\-config vantrel\n"
        << "and the CMake package\n"
        << ".B Vantrel::vantrel\n"
        << "give the flags.\n";
    if (!h.builderArgs.empty()) {
        out << ".PP\n"
            << ".B VT_BUILDER_ARGS\n"
            << "stands for\n"
            << ".IR \"" << roff(h.builderArgs) << "\" .\n";
    }
    out << ".SH DESCRIPTION\n";
    writeText(out, h.conventions);
    out << ".SH RESULT CODES\n";
    for (const auto& [name, comment] : h.codes) out << ".TP\n.B " << roff(name) << "\n" << roff(comment) << "\n";
    out << ".SH FUNCTIONS\n";
    for (const Section& s : h.sections) {
        std::string title = s.title;
        if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
        out << ".SS " << roff(title) << "\n";
        writeText(out, s.intro);
        for (const Group& g : s.groups) {
            out << ".PP\n.nf\n";
            for (const Declaration& d : g.declarations) {
                writeDeclaration(out, d.text);
                if (!d.comment.empty()) out << "    " << roff(d.comment) << "\n";
            }
            out << ".fi\n.RS\n";
            writeText(out, g.doc);
            out << ".RE\n";
        }
    }
    out << ".SH FILES\n"
        << ".TP\n.I Zarimo.ini\n"
        << "the encoder settings that EncodeInit reads ([Config] CommProt, LockType, Sector; [SystemInfo] Pass)\n"
        << ".TP\n.I /etc/vantrel/site.ini\n"
        << "the site constants (or the file named by VANTREL_SITE_FILE)\n"
        << ".SH SEE ALSO\n"
        << ".BR locklog (1),\n"
        << ".BR vtsim (1),\n"
        << ".BR portello (1)\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: vantrel_man_page HEADER VERSION OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "vantrel_man_page: cannot read " << argv[1] << "\n";
        return 1;
    }
    Header header;
    if (!parse(in, header)) return 1;
    std::ostringstream page;
    write(page, header, argv[2]);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << page.str();
    out.close();
    if (!out) {
        std::cerr << "vantrel_man_page: cannot write " << argv[3] << "\n";
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
