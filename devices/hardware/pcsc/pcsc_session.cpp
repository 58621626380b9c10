#include "hardware/pcsc/pcsc_session.h"

#include <algorithm>

namespace vt::dev::pcsc {

Failure ClassifyFailure(LONG rc) {
    switch (rc) {
        case SCARD_E_NO_SERVICE:
        case SCARD_E_SERVICE_STOPPED:
        case SCARD_E_NO_READERS_AVAILABLE:
        case SCARD_E_UNKNOWN_READER:
        case SCARD_E_READER_UNAVAILABLE:
        case SCARD_E_INVALID_HANDLE:  // the context died with its pcscd
            return Failure::Unreachable;
        case SCARD_E_NO_SMARTCARD:
        case SCARD_W_REMOVED_CARD:
        case SCARD_W_UNPOWERED_CARD:
        case SCARD_W_UNRESPONSIVE_CARD:
        case SCARD_W_RESET_CARD:
            return Failure::NoCard;
        default:
            return Failure::Transfer;
    }
}

Counters& ProcessCounters() {
    static Counters counters;
    return counters;
}

Context::Context() : rc_(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx_)) {}

Context::~Context() {
    if (valid()) SCardReleaseContext(ctx_);
}

std::vector<std::string> Context::readers(LONG& rc) const {
    std::vector<std::string> out;
    rc = rc_;
    if (!valid()) return out;
    DWORD size = 0;
    rc = SCardListReaders(ctx_, nullptr, nullptr, &size);
    if (rc != SCARD_S_SUCCESS) return out;
    std::string buffer(size, '\0');
    rc = SCardListReaders(ctx_, nullptr, buffer.data(), &size);
    if (rc != SCARD_S_SUCCESS) return out;
    // A multi-string: names separated by NULs, ended by an empty one.
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
        std::string name(buffer.c_str() + at);
        at += name.size() + 1;
        out.push_back(std::move(name));
    }
    return out;
}

LONG Context::cardPresent(const std::string& reader, bool& present) const {
    present = false;
    if (!valid()) return rc_;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    LONG rc = SCardGetStatusChange(ctx_, 0, &state, 1);
    if (rc == SCARD_E_TIMEOUT) rc = SCARD_S_SUCCESS;  // nothing changed since "unaware": the state is current
    if (rc != SCARD_S_SUCCESS) return rc;
    if (state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE)) return SCARD_E_UNKNOWN_READER;
    present = (state.dwEventState & SCARD_STATE_PRESENT) && !(state.dwEventState & SCARD_STATE_MUTE);
    return SCARD_S_SUCCESS;
}

Card::~Card() { disconnect(disposition_); }

LONG Card::connect(const Context& context, const std::string& reader, DWORD share, DWORD disposition) {
    disconnect(disposition_);
    if (!context.valid()) return context.rc();
    LONG rc = SCardConnect(context.handle(), reader.c_str(), share, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_,
                           &protocol_);
    if (rc != SCARD_S_SUCCESS) return rc;
    connected_ = true;
    disposition_ = disposition;
    commands_ = 0;
    ++ProcessCounters().connections;
    BYTE atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr, state = 0, protocol = 0, nameLength = 0;
    rc = SCardStatus(card_, nullptr, &nameLength, &state, &protocol, atr, &atrLength);
    atr_.assign(atr, atr + (rc == SCARD_S_SUCCESS ? atrLength : 0));
    return rc;
}

LONG Card::disconnect(DWORD disposition) {
    if (!connected_) return SCARD_S_SUCCESS;
    connected_ = false;
    atr_.clear();
    return SCardDisconnect(card_, disposition);
}

Answer Card::transmit(std::span<const uint8_t> command) {
    Answer a;
    if (!connected_) {
        a.rc = SCARD_E_INVALID_HANDLE;
        return a;
    }
    ++commands_;
    ++ProcessCounters().commands;
    const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    BYTE answer[MAX_BUFFER_SIZE_EXTENDED];
    DWORD length = sizeof answer;
    a.rc = SCardTransmit(card_, pci, command.data(), static_cast<DWORD>(command.size()), nullptr, answer, &length);
    if (a.rc != SCARD_S_SUCCESS || length < 2) return a;
    a.data.assign(answer, answer + length - 2);
    a.sw = static_cast<uint16_t>(answer[length - 2] << 8 | answer[length - 1]);
    return a;
}

}  // namespace vt::dev::pcsc
