#include "tool_support.h"

#include <charconv>
#include <sstream>

#include "cards/card_kinds.h"
#include "interfaces/port_numbers.h"
#include "vantrel.h"
#include "simulated/workstation/hex_bytes.h"

namespace vt::tool {

namespace {

std::optional<int> parseNumber(const std::string& text, int lo, int hi) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi) return std::nullopt;
    return n;
}

}  // namespace

std::optional<int> ParsePort(const std::string& text) {
    if (auto n = parseNumber(text, 1, 255)) return n;
    return vt::dev::PortOfDeviceNode(text);
}

std::string PortText(int port) {
    auto node = vt::dev::DeviceNodeOfPort(port);
    return std::to_string(port) + (node ? " (" + *node + ")" : "");
}

CLI::Validator SerialPort() {
    return CLI::Validator(
        [](std::string& text) {
            auto port = ParsePort(text);
            if (!port) return "\"" + text + "\" is not a port (1..255 or a /dev/ttyS, ttyUSB, ttyACM node)";
            text = std::to_string(*port);
            return std::string();
        },
        "", "serial port");
}

CLI::Validator HexBytes(std::size_t count, std::string what) {
    return CLI::Validator(
        [count, what](std::string& text) {
            auto bytes = vt::dev::FromHex(text);
            return bytes && bytes->size() == count ? std::string() : "\"" + text + "\" is not " + what;
        },
        "", "hexadecimal bytes");
}

CLI::App* Group(CLI::App& vtsim, const std::string& name, const std::string& description) {
    CLI::App* cmd = vtsim.add_subcommand(name, description);
    cmd->require_subcommand(1);
    vt::cli::AddHelpWord(cmd);
    return cmd;
}

CLI::App* Action(CLI::App* parent, const std::string& name, const std::string& description,
                 std::function<int()> run) {
    CLI::App* cmd = parent->add_subcommand(name, description);
    vt::cli::SetAction(cmd, std::move(run));
    return cmd;
}

namespace {

std::string words(const int16_t* w, int n) {
    std::ostringstream out;
    for (int i = 0; i < n; ++i) out << (i ? " " : "") << w[i];
    return out.str();
}

}  // namespace

void PrintDecodedRecord(std::ostream& out, const int16_t* record, bool hasExtension) {
    int16_t areaNo = 0, areaList1[4] = {}, areaList2[4] = {}, rooms[12] = {}, copyFlag = 0, kind = 0;
    int16_t start[6] = {}, end[6] = {};
    int16_t result =
        DecodeCardRecord(record, hasExtension, {&areaNo, areaList1, areaList2, rooms, &copyFlag, &kind, start, end});
    out << "kind       " << kind << " " << CardKindName(kind, "unknown kind") << "\n";
    if (kind == kKindEmpty) return;
    const CardKindRow* row = FindCardKind(kind);
    const int dateWords = row && row->dates == CardDates::TimeCard ? 6 : 5;
    out << "start      " << words(start, dateWords) << "\n"
        << "end        " << words(end, dateWords) << "\n"
        << "copy flag  " << copyFlag << "\n"
        << "rooms      " << words(rooms, 12) << "\n"
        << "area       " << areaNo << "  list 1: " << words(areaList1, 4) << "  list 2: " << words(areaList2, 4) << "\n";
    if (result != VT_OK) out << "(ReadCard answers " << result << " for this kind)\n";
}

}  // namespace vt::tool
