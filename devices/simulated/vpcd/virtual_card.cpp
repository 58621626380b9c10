#include "simulated/vpcd/virtual_card.h"

#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "simulated/vpcd/vpcd_link.h"

namespace vt::dev::vpcd {

Bytes Response(uint16_t sw, const Bytes& data) {
    Bytes r = data;
    r.push_back(static_cast<uint8_t>(sw >> 8));
    r.push_back(static_cast<uint8_t>(sw));
    return r;
}

namespace {

bool stopped(const ServeOptions& o) { return o.stop && o.stop->load(); }

// Whether a reader on a local socket is gone: its socket file was removed (the
// private pcscd's stop removes it). A reader on a TCP port cannot be asked
// without connecting, which would insert the card: it counts as there.
bool readerGone(const std::string& address) {
    if (address.find('/') == std::string::npos) return false;
    struct stat st{};
    return ::stat(address.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode);
}

}  // namespace

bool Serve(VirtualCard& card, const std::string& address, const ServeOptions& options, std::string& error) {
    Link link;
    bool powered = false;
    auto leave = [&] {
        if (powered) card.powerOff();
        powered = false;
        link.close();
    };
    while (!stopped(options)) {
        bool present = card.present();
        if (!present) {
            leave();
            // Without a card there is no connection that could tell the reader
            // went away, so look at its socket instead.
            if (readerGone(address)) {
                error = "the virtual reader at " + address + " is gone";
                return false;
            }
            std::this_thread::sleep_for(options.poll);
            continue;
        }
        if (!link.connected() && !link.connect(address)) {
            error = "cannot reach the virtual reader at " + address + ": " + std::strerror(errno);
            return false;
        }
        Bytes message;
        switch (link.receive(message, options.poll)) {
            case Link::Status::Timeout: continue;
            case Link::Status::Closed:
                // The reader went away (pcscd stopped): so does the card.
                leave();
                error = "the virtual reader at " + address + " closed the connection";
                return false;
            case Link::Status::Message: break;
        }
        if (message.size() == 1) {
            switch (message[0]) {
                case kPowerOff:
                    if (powered) card.powerOff();
                    powered = false;
                    break;
                case kPowerOn:
                    if (!powered) card.powerOn();
                    powered = true;
                    break;
                case kReset:
                    if (powered) card.powerOff();
                    card.powerOn();
                    powered = true;
                    break;
                case kAtr: link.send(card.atr()); break;
                default: break;
            }
            continue;
        }
        std::optional<Bytes> response = card.answer(message);
        if (options.trace) options.trace(options.traceContext, message, response);
        if (response) {
            link.send(*response);
        } else {
            leave();  // the card left the field in the middle of the command
        }
    }
    leave();
    return true;
}

}  // namespace vt::dev::vpcd
