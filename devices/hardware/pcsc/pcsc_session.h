// A thin RAII layer over the PC/SC resource manager (pcscd, through
// libpcsclite): a context, a connection to the card in one reader, and APDU
// exchanges with their status words. Nothing here throws; every call reports the
// PC/SC result (a SCARD_* code), and what a failure means to a reader library is
// decided in one place, ClassifyFailure.
//
// A card is untrusted input (a guest can hand any card to the desk), and neither
// pcscd nor libpcsclite puts a time limit on a card that never answers: a command
// to it waits as long as the card lies in the reader. So every call that reaches
// the card (connecting, which powers it up, each command, reconnecting) runs on
// a thread of the connection's own and the caller waits at most a bound:
//   kActivationBound  connecting and reconnecting (power-up, answer to reset,
//                     activation of a contactless card)
//   kCommandBound     one storage-card command (a Mifare block, a key, the UID)
//   kMemoryBound      one command to a contact memory card (a read, or a write
//                     that programs up to 255 EEPROM bytes one after the other)
// A call that outlives its bound fails with SCARD_E_TIMEOUT and the connection is
// given up: its thread waits on for the card and, once the call returns,
// disconnects resetting the card and releases the context. Until then pcscd
// holds the reader for it, so the next connection finds the reader busy.
//
// The client library finds pcscd through its socket, /run/pcscd/pcscd.comm or the
// path in PCSCLITE_CSOCK_NAME (the private pcscd of scripts/pcscd-virtual).
#pragma once

#include <winscard.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vt::dev::pcsc {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

inline constexpr milliseconds kActivationBound{3000};
inline constexpr milliseconds kCommandBound{500};
inline constexpr milliseconds kMemoryBound{1500};

// The answer to one command: the PC/SC result of the exchange, the answer's data
// and its status word.
struct Answer {
    LONG rc = SCARD_S_SUCCESS;
    Bytes data;       // the answer without its status word
    uint16_t sw = 0;  // 0 when the exchange failed or the answer was shorter than a status word
    std::chrono::microseconds took{0};  // from sending the command to its answer (or the bound)

    bool exchanged() const { return rc == SCARD_S_SUCCESS && sw != 0; }
    bool ok() const { return rc == SCARD_S_SUCCESS && sw == 0x9000; }
    uint8_t sw1() const { return static_cast<uint8_t>(sw >> 8); }
    uint8_t sw2() const { return static_cast<uint8_t>(sw); }
};

// What a failed PC/SC call means to a reader library.
enum class Failure {
    Unreachable,  // no pcscd, the reader unknown or unplugged
    NoCard,       // no card in the reader, or the card left it
    Transfer,     // anything else: the exchange did not complete (a bound passed included)
};
Failure ClassifyFailure(LONG rc);

// Commands exchanged, card connections opened and reconnections made by this
// process (for the figures of the benchmark; never reset by the library).
struct Counters {
    uint64_t connections = 0;
    uint64_t reconnections = 0;
    uint64_t commands = 0;
};
Counters& ProcessCounters();

struct ContextHandle;

// An established resource manager context, released when the last user is gone
// (a connection given up keeps it until its call returns).
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The result of establishing it: SCARD_S_SUCCESS when usable.
    LONG rc() const { return rc_; }
    bool valid() const { return rc_ == SCARD_S_SUCCESS; }
    SCARDCONTEXT handle() const;
    const std::shared_ptr<ContextHandle>& shared() const { return handle_; }

    // The readers pcscd knows, in its order. rc receives the result
    // (SCARD_E_NO_READERS_AVAILABLE: none).
    std::vector<std::string> readers(LONG& rc) const;
    // Whether a card is in the reader, without connecting to it. The result is
    // that of the status query (SCARD_E_UNKNOWN_READER: the reader is gone).
    LONG cardPresent(const std::string& reader, bool& present) const;

private:
    std::shared_ptr<ContextHandle> handle_;
    LONG rc_;
};

class CardLine;

// A connection to the card in one reader; disconnected on destruction with the
// disposition set last (SCARD_LEAVE_CARD unless changed).
class Card {
public:
    Card() = default;
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Connects (SCARD_PROTOCOL_T0 or T1) and reads the answer to reset.
    LONG connect(const Context& context, const std::string& reader, DWORD share);
    bool connected() const { return line_ != nullptr; }
    // Reactivates the card on the same connection (SCARD_RESET_CARD: the card
    // loses its state, as after taking it out and putting it back) and reads the
    // answer to reset again.
    LONG reconnect(DWORD share, DWORD initialization);
    // What disconnecting (and destruction) does to the card.
    void setDisposition(DWORD disposition) { disposition_ = disposition; }
    // Disconnects with the given disposition (SCARD_LEAVE_CARD, SCARD_RESET_CARD,
    // SCARD_UNPOWER_CARD); nothing when not connected.
    LONG disconnect(DWORD disposition);
    LONG disconnect() { return disconnect(disposition_); }

    // Sends one command and waits at most bound for its answer. An answer
    // shorter than a status word (a card leaving in the middle of a command can
    // look like that) has sw 0 and counts as failed. After a bound passed the
    // connection is given up (connected() is false).
    Answer transmit(std::span<const uint8_t> command, milliseconds bound = kCommandBound);

    // The card's answer to reset, as the reader reports it.
    const Bytes& atr() const { return atr_; }
    // Commands sent on this connection.
    unsigned commands() const { return commands_; }

private:
    std::shared_ptr<CardLine> line_;
    DWORD disposition_ = SCARD_LEAVE_CARD;
    Bytes atr_;
    unsigned commands_ = 0;
};

}  // namespace vt::dev::pcsc
