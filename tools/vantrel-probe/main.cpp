// vantrel-probe: what an administrator (or support) needs to know of this
// machine's card readers and devices, in text that can be pasted into a support
// request. It lists pcscd's readers with the library port each stands for and
// the reader profile it is driven with, looks at the card in the chosen reader
// (or in every reader holding one) without ever writing it, and lists the 1-Wire
// adapters with their keys and the USB serial bridges.
//
// Exit status: 0 when a card was looked at and every card looked at can be used
// by the library as it is; 1 otherwise (no pcscd, no reader, no card, a card
// that cannot be used); 2 for a usage error.
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bus_listing.h"
#include "card_probe.h"
#include "cli/command_line.h"
#include "hardware/pcsc/pcsc_session.h"
#include "hardware/pcsc/reader_for_port.h"
#include "hardware/pcsc/reader_profiles.h"
#include "session/zarimo_settings.h"

namespace {

namespace pcsc = vt::dev::pcsc;

struct Arguments {
    int port = 0;
    std::string reader;
    std::string settings;
} args;

vt::probe::SiteView siteView() {
    if (args.settings.empty()) {
        vt::zarimo::SettingsFile defaults("");  // a missing file: every default
        return {defaults.password(), defaults.sector(), "the defaults of Zarimo.ini (no --settings given)"};
    }
    vt::zarimo::SettingsFile file(args.settings);
    return {file.password(), file.sector(), args.settings};
}

std::string now() {
    std::time_t t = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    return text;
}

// The readers pcscd lists, each with the port whose reader it is.
struct Listed {
    std::string name;
    std::optional<int> port;
};

int probe() {
    std::ostream& out = std::cout;
    out << vt::cli::VersionLine("vantrel-probe") << ", " << now() << "\n";
    const char* socket = std::getenv("PCSCLITE_CSOCK_NAME");
    out << "pcscd: " << (socket && *socket ? socket : "/run/pcscd/pcscd.comm") << "\n";

    pcsc::Context context;
    LONG rc = SCARD_S_SUCCESS;
    std::vector<std::string> names = context.readers(rc);
    if (rc == SCARD_E_NO_SERVICE || rc == SCARD_E_SERVICE_STOPPED || !context.valid()) {
        out << "PC/SC readers: pcscd is not running (systemctl enable --now pcscd.socket)\n";
    } else if (names.empty()) {
        out << "PC/SC readers: none (pcscd lists no reader)\n";
    }
    std::vector<Listed> readers;
    for (const std::string& name : names) {
        Listed l{name, std::nullopt};
        for (int port = 1; port <= 255 && !l.port; ++port)
            if (pcsc::ReaderForPort(names, port) == name) l.port = port;
        readers.push_back(l);
    }
    if (!readers.empty()) out << "PC/SC readers:\n";
    for (const Listed& r : readers) {
        pcsc::ProfileChoice profile = pcsc::ProfileForReader(r.name);
        bool present = false;
        context.cardPresent(r.name, present);
        out << "  " << (r.port ? "port " + std::to_string(*r.port) : std::string("no port")) << ": " << r.name << "\n"
            << "    profile:  " << pcsc::DescribeProfileChoice(profile) << "\n"
            << "    commands: " << pcsc::DescribeDialect(*profile.profile) << "\n";
        if (!profile.profile->unconfirmed.empty()) out << "    note:     " << profile.profile->unconfirmed << "\n";
        out << "    card:     " << (present ? "present" : "none") << "\n";
    }

    vt::probe::SiteView site = siteView();
    out << "This site: password and record sector " << int(site.sector) << " from " << site.source << "\n";
    int probed = 0;
    bool allUsable = true;
    for (const Listed& r : readers) {
        bool chosen = args.port ? r.port == args.port
                                : !args.reader.empty() ? r.name.find(args.reader) != std::string::npos : true;
        if (!chosen) continue;
        bool present = false;
        context.cardPresent(r.name, present);
        if (!present && !args.port && args.reader.empty()) continue;  // looking at every card: empty readers are listed above
        ++probed;
        allUsable = vt::probe::ProbeCard(r.name, site, out) && allUsable;
    }
    if (probed == 0)
        out << (args.port || !args.reader.empty() ? "No such reader.\n" : "No card in any reader: nothing looked at.\n");

    vt::probe::ListOneWire(out);
    vt::probe::ListSerialBridges(out);
    bool ok = probed > 0 && allUsable;
    out << "Result: " << (ok ? "usable" : "not usable") << " (exit status " << (ok ? 0 : 1) << ")\n";
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    auto app = vt::cli::MakeApp(
        "vantrel-probe",
        "Lists the PC/SC readers with the port and reader profile of each, looks at the card in the\n"
        "chosen reader (or in every reader that holds one) without writing it, and lists the 1-Wire\n"
        "adapters and USB serial bridges: a report to paste into a support request.");
    app->add_option("--port", args.port, "only the reader of this library port (CommProt + 1)")
        ->check(vt::cli::Between(1, 255));
    app->add_option("--reader", args.reader, "only the reader whose name contains this text");
    app->add_option("--settings", args.settings,
                    "the lock system's Zarimo.ini: this site's password ([SystemInfo] Pass) and\n"
                    "record sector ([Config] Sector); without it, their defaults");
    app->footer(
        "Exit status: 0 when a card was looked at and every card looked at can be used as it is;\n"
        "1 otherwise; 2 for a usage error. Nothing is written to any card. The reader profiles and the\n"
        "devices file setting that names one are described in vantrel-probe(1).");
    vt::cli::SetAction(app.get(), probe);
    return vt::cli::Run(*app, argc, argv);
}
