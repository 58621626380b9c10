// vtsim pcsc: presents a card of the simulated workstation to a running pcscd
// through its virtual reader (vpcd), so PC/SC programs (pcsc_scan, the library on
// the PC/SC backend, Portello, Demora) see it as a card in a real reader, while
// vtsim mifare / vtsim contact keep showing and changing it.
#include <signal.h>

#include <atomic>
#include <iostream>

#include "command.h"
#include "tool_support.h"
#include "vpcd/virtual_mifare_card.h"
#include "vpcd/virtual_memory_card.h"
#include "workstation/hex_bytes.h"

namespace {

constexpr vt::tool::CommandVoice kVoice{
    "pcsc",
    "usage: vtsim pcsc serve mifare|contact [--reader ADDRESS] [--trace]\n"
    "\n"
    "  serve mifare   the card on the simulated Mifare encoder, as a contactless reader\n"
    "                 shows a Mifare Classic 1K (attach the encoder first: vtsim mifare attach)\n"
    "  serve contact  the SLE4442 or 24C64 card in the simulated contact reader, as a\n"
    "                 memory-card reader of the ACR38/ACR39 family shows it\n"
    "  ADDRESS        the virtual reader: the slot socket of scripts/pcscd-virtual\n"
    "                 (DIR/slot0.sock, DIR/slot1.sock) or [host:]port of a pcscd's vpcd\n"
    "                 (default 35963, the system pcscd's first virtual reader)\n"
    "  --trace        prints every command and answer\n"
    "\n"
    "The card is in the reader while it lies on the simulated device; taking it off\n"
    "(vtsim mifare remove) takes it out of the reader. Ctrl-C ends serving.\n"};

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

void printTrace(void*, const vt::dev::vpcd::Bytes& command, const std::optional<vt::dev::vpcd::Bytes>& response) {
    std::cout << "> " << vt::dev::ToHex(command) << "\n< " << (response ? vt::dev::ToHex(*response) : "(the card left)")
              << std::endl;
}

int runPcsc(const vt::tool::Args& args) {
    if (args.empty() || args[0] != "serve" || args.size() < 2) return kVoice.Usage();
    std::string address = "35963";
    bool trace = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--reader" && i + 1 < args.size()) {
            address = args[++i];
        } else if (args[i] == "--trace") {
            trace = true;
        } else {
            return kVoice.Usage();
        }
    }
    std::unique_ptr<vt::dev::vpcd::VirtualCard> card;
    if (args[1] == "mifare") {
        card = std::make_unique<vt::dev::vpcd::VirtualMifareCard>();
    } else if (args[1] == "contact") {
        card = std::make_unique<vt::dev::vpcd::VirtualMemoryCard>();
    } else {
        return kVoice.Usage();
    }
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    vt::dev::vpcd::ServeOptions options;
    options.stop = &stopRequested;
    if (trace) options.trace = printTrace;
    std::cout << "serving the " << (args[1] == "mifare" ? "Mifare encoder's card" : "contact reader's card")
              << " to the virtual reader at " << address << " (Ctrl-C ends)" << std::endl;
    std::string error;
    if (!vt::dev::vpcd::Serve(*card, address, options, error)) return kVoice.Fail(error, 1);
    return 0;
}

vt::tool::Registrar reg{"pcsc", "present a simulated card to pcscd through its virtual reader", &runPcsc};

}  // namespace
