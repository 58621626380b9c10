// A thin RAII layer over the PC/SC resource manager (pcscd, through
// libpcsclite): a context, a connection to the card in one reader, and APDU
// exchanges with their status words. Nothing here throws; every call reports the
// PC/SC result (a SCARD_* code), and what a failure means to a reader library is
// decided in one place, ClassifyFailure.
//
// The client library finds pcscd through its socket, /run/pcscd/pcscd.comm or the
// path in PCSCLITE_CSOCK_NAME (the private pcscd of scripts/pcscd-virtual).
#pragma once

#include <winscard.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vt::dev::pcsc {

using Bytes = std::vector<uint8_t>;

// The answer to one command: the PC/SC result of the exchange, the answer's data
// and its status word.
struct Answer {
    LONG rc = SCARD_S_SUCCESS;
    Bytes data;       // the answer without its status word
    uint16_t sw = 0;  // 0 when the exchange failed or the answer was shorter than a status word

    bool exchanged() const { return rc == SCARD_S_SUCCESS && sw != 0; }
    bool ok() const { return rc == SCARD_S_SUCCESS && sw == 0x9000; }
    uint8_t sw1() const { return static_cast<uint8_t>(sw >> 8); }
    uint8_t sw2() const { return static_cast<uint8_t>(sw); }
};

// What a failed PC/SC call means to a reader library.
enum class Failure {
    Unreachable,  // no pcscd, the reader unknown or unplugged
    NoCard,       // no card in the reader, or the card left it
    Transfer,     // anything else: the exchange did not complete
};
Failure ClassifyFailure(LONG rc);

// Commands exchanged and card connections opened by this process (for the
// figures of the benchmark; never reset by the library).
struct Counters {
    uint64_t connections = 0;
    uint64_t commands = 0;
};
Counters& ProcessCounters();

// An established resource manager context, released on destruction.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The result of establishing it: SCARD_S_SUCCESS when usable.
    LONG rc() const { return rc_; }
    bool valid() const { return rc_ == SCARD_S_SUCCESS; }
    SCARDCONTEXT handle() const { return ctx_; }

    // The readers pcscd knows, in its order. rc receives the result
    // (SCARD_E_NO_READERS_AVAILABLE: none).
    std::vector<std::string> readers(LONG& rc) const;
    // Whether a card is in the reader, without connecting to it. The result is
    // that of the status query (SCARD_E_UNKNOWN_READER: the reader is gone).
    LONG cardPresent(const std::string& reader, bool& present) const;

private:
    SCARDCONTEXT ctx_ = 0;
    LONG rc_;
};

// A connection to the card in one reader; disconnected on destruction with the
// disposition given at connect (or the last one set).
class Card {
public:
    Card() = default;
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    LONG connect(const Context& context, const std::string& reader, DWORD share, DWORD disposition);
    bool connected() const { return connected_; }
    // Disconnects with the given disposition (SCARD_LEAVE_CARD, SCARD_RESET_CARD,
    // SCARD_UNPOWER_CARD); nothing when not connected.
    LONG disconnect(DWORD disposition);

    // Sends one command. An answer shorter than a status word (a card leaving in
    // the middle of a command can look like that) has sw 0 and counts as failed.
    Answer transmit(std::span<const uint8_t> command);

    // The card's answer to reset, as the reader reports it.
    const Bytes& atr() const { return atr_; }
    // Commands sent on this connection.
    unsigned commands() const { return commands_; }

private:
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = 0;
    DWORD disposition_ = SCARD_LEAVE_CARD;
    bool connected_ = false;
    Bytes atr_;
    unsigned commands_ = 0;
};

}  // namespace vt::dev::pcsc
