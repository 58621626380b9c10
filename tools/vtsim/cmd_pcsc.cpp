// vtsim pcsc: presents a card of the simulated workstation to a running pcscd
// through its virtual reader (vpcd), so PC/SC programs (pcsc_scan, the library on
// real hardware, Portello, Demora) see it as a card in a real reader, while
// vtsim mifare / vtsim contact keep showing and changing it. The Mifare card
// speaks the dialect of a reader family (--profile); "vtsim pcsc profiles" lists
// them with a reader name each family's profile matches, for naming the virtual
// reader (scripts/pcscd-virtual).
#include <signal.h>

#include <atomic>
#include <iostream>
#include <memory>

#include "tool_support.h"
#include "simulated/vpcd/virtual_memory_card.h"
#include "simulated/vpcd/virtual_mifare_card.h"
#include "simulated/workstation/hex_bytes.h"

namespace {

// The arguments of the commands, filled by the command line.
struct Arguments {
    std::string reader = "35963";
    std::string profile = "pcsc";
    bool trace = false;
    bool names = false;
} args;

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

void printTrace(void*, const vt::dev::vpcd::Bytes& command, const std::optional<vt::dev::vpcd::Bytes>& response) {
    std::cout << "> " << vt::dev::ToHex(command) << "\n< " << (response ? vt::dev::ToHex(*response) : "(the card left)")
              << std::endl;
}

int serve(vt::dev::vpcd::VirtualCard& card, const std::string& what) {
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    vt::dev::vpcd::ServeOptions options;
    options.stop = &stopRequested;
    if (args.trace) options.trace = printTrace;
    std::cout << "serving " << what << " to the virtual reader at " << args.reader << " (Ctrl-C ends)" << std::endl;
    std::string error;
    if (!vt::dev::vpcd::Serve(card, args.reader, options, error)) {
        std::cerr << "vtsim pcsc serve: " << error << "\n";
        return 1;
    }
    return 0;
}

void addPcsc(CLI::App& vtsim) {
    CLI::App* pcsc = vt::tool::Group(vtsim, "pcsc", "present a simulated card to pcscd through its virtual reader");
    CLI::App* serveCmd = pcsc->add_subcommand("serve", "present a card until Ctrl-C");
    serveCmd->require_subcommand(1);
    serveCmd->footer(
        "The card is in the reader while it lies on the simulated device; taking it off\n"
        "(vtsim mifare remove, vtsim contact remove) takes it out of the reader.");
    vt::cli::AddHelpWord(serveCmd);
    auto options = [](CLI::App* cmd) {
        cmd->add_option("--reader", args.reader,
                        "the virtual reader: a slot socket of scripts/pcscd-virtual (DIR/slot0.sock,\n"
                        "DIR/slot1.sock) or [host:]port of a pcscd's vpcd (default 35963, the\n"
                        "system pcscd's first virtual reader)");
        cmd->add_flag("--trace", args.trace, "print every command and answer");
    };
    CLI::App* mifare = vt::tool::Action(
        serveCmd, "mifare",
        "the card on the simulated Mifare encoder, as a contactless reader of the\n"
        "profile's family shows a Mifare Classic 1K (attach the encoder first: vtsim\n"
        "mifare attach)",
        [] {
            const vt::dev::pcsc::ReaderProfile* profile = vt::dev::pcsc::ProfileById(args.profile);
            vt::dev::vpcd::VirtualMifareCard card(*profile);
            return serve(card, "the Mifare encoder's card (reader profile " + args.profile + ")");
        });
    options(mifare);
    mifare
        ->add_option("--profile", args.profile,
                     "the reader family whose commands the card takes (vtsim pcsc profiles);\n"
                     "name the virtual reader so that the library chooses the same one")
        ->check([](const std::string& id) {
            return vt::dev::pcsc::ProfileById(id) ? std::string() : "no reader profile is called \"" + id + "\"";
        });
    options(vt::tool::Action(serveCmd, "contact",
                             "the SLE4442 or 24C64 card in the simulated contact reader, as a memory-card\n"
                             "reader of the ACR38/ACR39 family shows it",
                             [] {
                                 vt::dev::vpcd::VirtualMemoryCard card;
                                 return serve(card, "the contact reader's card");
                             }));
}

// The reader profiles: id, a reader name the profile matches, the family.
int listProfiles() {
    for (const vt::dev::pcsc::ReaderProfile& p : vt::dev::pcsc::ReaderProfiles()) {
        if (args.names) {
            std::cout << p.sampleName << "\n";
            continue;
        }
        const char* how = &p == &vt::dev::pcsc::GenericProfile() ? " (every reader no family's name matches)"
                          : p.namePattern.empty()                   ? " (chosen in the devices file only)"
                                                                    : "";
        std::cout << p.id << "\t" << p.sampleName << "\t" << p.family << how << "\n";
    }
    return 0;
}

void addProfiles(CLI::App& vtsim) {
    CLI::App* pcsc = vtsim.get_subcommand("pcsc");
    vt::tool::Action(pcsc, "profiles",
                     "the reader profiles: id, a reader name it matches, the readers it is for", listProfiles)
        ->add_flag("--reader-names", args.names, "only the reader names, one a line");
}

vt::tool::Registrar reg{"pcsc", [](CLI::App& vtsim) {
                            addPcsc(vtsim);
                            addProfiles(vtsim);
                        }};

}  // namespace
