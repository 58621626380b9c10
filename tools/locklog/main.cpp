// locklog: reads a door lock's open-door log from the hand-held collector or a
// data card and lists the openings; sets the collector's clock.
//
// Built on the exports of libvantrel (vantrel.h) alone, and the table of card
// kinds (a header) for their names.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "cards/card_kinds.h"
#include "cli/command_line.h"
#include "result_text/result_text.h"
#include "vantrel.h"

namespace {

int failed(const char* what, vt_result result) {
    std::cerr << "locklog: " << what << ": " << vt::ResultTextKey(result) << " (" << result << ")\n";
    return 1;
}

// The opening kind is the card kind code of the card that opened the door.
const char* kindName(int kind) { return vt::CardKindName(kind, "card"); }

struct Opening {
    int16_t header = 0;
    int16_t headerPair[6] = {};
    int16_t kind = 0;
    int16_t when[5] = {};
    int16_t lockBytes[4] = {};
};

std::string format(const char* fmt, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, fmt, values...);
    return text;
}

std::string openedAt(const Opening& o) {
    return format("%04d-%02d-%02d %02d:%02d", o.when[0], o.when[1], o.when[2], o.when[3], o.when[4]);
}
std::string lockBytes(const Opening& o) {
    return format("%02X %02X %02X %02X", o.lockBytes[0], o.lockBytes[1], o.lockBytes[2], o.lockBytes[3]);
}
std::string header(const Opening& o) { return format("%02X %02X %02X", o.header, o.headerPair[0], o.headerPair[1]); }

void printTable(const std::vector<Opening>& openings) {
    if (openings.empty()) {
        std::cout << "no openings in the log\n";
        return;
    }
    std::cout << "lock log header " << header(openings.front()) << ", " << openings.size() << " openings\n\n"
              << "   no  opened            kind                     lock bytes\n";
    for (std::size_t i = 0; i < openings.size(); ++i) {
        const Opening& o = openings[i];
        std::cout << format("%5zu  %-16s  %2d %-21s %s\n", i + 1, openedAt(o).c_str(), o.kind, kindName(o.kind),
                            lockBytes(o).c_str());
    }
}

void printCsv(const std::vector<Opening>& openings) {
    std::cout << "no,opened,kind,card,lock_bytes,header\n";
    for (std::size_t i = 0; i < openings.size(); ++i) {
        const Opening& o = openings[i];
        std::cout << i + 1 << "," << openedAt(o) << "," << o.kind << "," << kindName(o.kind) << "," << lockBytes(o)
                  << "," << header(o) << "\n";
    }
}

// EncodeInit reads the settings path from a buffer of 255 bytes and writes the
// port into it.
constexpr std::size_t kLongestSettingsPath = 254;

// The arguments of the commands, filled by the command line.
struct Arguments {
    std::string settings;
    bool csv = false;
    std::optional<std::string> time;
} args;

// The local time "yyyy-mm-dd hh:mm:ss"; nothing when the text is no such time.
std::optional<std::tm> parseTime(const std::string& text) {
    std::tm t{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &t);
    if (!end || *end != '\0') return std::nullopt;
    return t;
}

int readLog() {
    const std::string& settings = args.settings;
    const bool csv = args.csv;
    if (!settings.empty()) {
        std::vector<char> buffer(kLongestSettingsPath + 2, '\0');
        std::memcpy(buffer.data(), settings.data(), settings.size());
        vt_result r = EncodeInit(buffer.data());
        if (r != VT_OK) return failed("the settings cannot be used", r);
    }
    vt_result r = ReadDataCard(nullptr);
    if (r != VT_OK) return failed("no log could be read", r);
    std::vector<Opening> openings;
    for (;;) {
        Opening o;
        r = ReadOneOpenDoorRecord(&o.header, nullptr, nullptr, nullptr, o.headerPair, &o.kind, o.when, o.lockBytes);
        if (r != VT_OK) break;
        openings.push_back(o);
    }
    if (r != VT_DATA_CARD_READ_OVER) return failed("reading the records failed", r);
    if (csv)
        printCsv(openings);
    else
        printTable(openings);
    return 0;
}

int setClock() {
    std::tm t{};
    if (args.time) {
        t = *parseTime(*args.time);  // checked by the argument's validator
    } else {
        std::time_t now = std::time(nullptr);
        localtime_r(&now, &t);
    }
    int year = t.tm_year + 1900;
    if (year < 2000 || year > 2099) {
        std::cerr << "locklog: the collector keeps years 2000 to 2099 only\n";
        return 1;
    }
    int16_t dateTime[6] = {static_cast<int16_t>(year), static_cast<int16_t>(t.tm_mon + 1),
                           static_cast<int16_t>(t.tm_mday), static_cast<int16_t>(t.tm_hour),
                           static_cast<int16_t>(t.tm_min), static_cast<int16_t>(t.tm_sec)};
    vt_result r = PDA_SetTime(dateTime);
    if (r != VT_OK) return failed("the collector's clock was not set", r);
    std::cout << format("collector clock set to %04d-%02d-%02d %02d:%02d:%02d\n", year, t.tm_mon + 1, t.tm_mday,
                        t.tm_hour, t.tm_min, t.tm_sec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto app = vt::cli::MakeApp("locklog", "Reads a door lock's open-door log from the hand-held collector or a data card\n"
                                           "and lists the openings; sets the collector's clock.");
    app->require_subcommand(1);
    vt::cli::AddHelpWord(app.get());
    CLI::App* read = app->add_subcommand(
        "read",
        "loads the log from the hand-held collector or, when none delivers, from the\n"
        "data card on the encoder that the settings configure; lists every opening\n"
        "as a table (or as CSV)");
    vt::cli::SetAction(read, readLog);
    read->add_option("--settings", args.settings, "the Zarimo.ini of the encoder")
        ->check(CLI::Validator(
            [](const std::string& path) {
                return path.size() <= kLongestSettingsPath
                           ? std::string()
                           : "the path is longer than " + std::to_string(kLongestSettingsPath) + " characters";
            },
            "", "path length"));
    read->add_flag("--csv", args.csv, "list the openings as CSV");
    CLI::App* setClock =
        app->add_subcommand("set-clock", "sets the collector's clock to this computer's local time (or --time)");
    vt::cli::SetAction(setClock, ::setClock);
    setClock->add_option("--time", args.time, "the time to set, \"yyyy-mm-dd hh:mm:ss\"")
        ->check(CLI::Validator(
            [](const std::string& text) {
                return parseTime(text) ? std::string() : "\"" + text + "\" is not a time yyyy-mm-dd hh:mm:ss";
            },
            "", "time"));
    return vt::cli::Run(*app, argc, argv);
}
