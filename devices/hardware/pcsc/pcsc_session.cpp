// The PC/SC session layer: contexts, card connections on a thread of their own
// (CardLine), and the one mapping of PC/SC results onto what they mean.
#include "hardware/pcsc/pcsc_session.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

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

// The context itself, shared by the Context object and the connections made in it.
struct ContextHandle {
    SCARDCONTEXT ctx = 0;
    ContextHandle() = default;
    ~ContextHandle() {
        if (ctx) SCardReleaseContext(ctx);
    }
    ContextHandle(const ContextHandle&) = delete;
    ContextHandle& operator=(const ContextHandle&) = delete;
};

Context::Context() : handle_(std::make_shared<ContextHandle>()) {
    rc_ = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &handle_->ctx);
    if (rc_ != SCARD_S_SUCCESS) handle_->ctx = 0;
}

Context::~Context() = default;

SCARDCONTEXT Context::handle() const { return handle_->ctx; }

std::vector<std::string> Context::readers(LONG& rc) const {
    std::vector<std::string> out;
    rc = rc_;
    if (!valid()) return out;
    DWORD size = 0;
    rc = SCardListReaders(handle(), nullptr, nullptr, &size);
    if (rc != SCARD_S_SUCCESS) return out;
    std::string buffer(size, '\0');
    rc = SCardListReaders(handle(), nullptr, buffer.data(), &size);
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
    LONG rc = SCardGetStatusChange(handle(), 0, &state, 1);
    if (rc == SCARD_E_TIMEOUT) rc = SCARD_S_SUCCESS;  // nothing changed since "unaware": the state is current
    if (rc != SCARD_S_SUCCESS) return rc;
    if (state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE)) return SCARD_E_UNKNOWN_READER;
    present = (state.dwEventState & SCARD_STATE_PRESENT) && !(state.dwEventState & SCARD_STATE_MUTE);
    return SCARD_S_SUCCESS;
}

// The PC/SC calls of one card connection, made by a thread of the line's own so
// the caller can stop waiting. Everything a call reads or writes lives in the
// line, not with the caller: a call the caller gave up on finishes later, on the
// line's thread, which then resets the card, disconnects and ends.
class CardLine {
public:
    enum class Op { Connect, Reconnect, Transmit, Disconnect };
    struct Call {
        explicit Call(Op o) : op(o) {}
        Op op;
        std::string reader;  // Connect
        DWORD share = 0;     // Connect, Reconnect
        DWORD how = 0;       // Reconnect: initialization; Disconnect: disposition
        Bytes command;       // Transmit
        LONG rc = SCARD_E_TIMEOUT;
        Bytes answer;            // Transmit: the whole response; Connect, Reconnect: the ATR
        bool connected = false;  // Connect: a connection was made (rc may still be that of reading the ATR)
    };

    static std::shared_ptr<CardLine> Start(std::shared_ptr<ContextHandle> context) {
        std::shared_ptr<CardLine> line(new CardLine(std::move(context)));
        line->thread_ = std::thread([line] { line->work(); });
        return line;
    }

    // Runs call on the line's thread. false when bound passed first: the line
    // is given up then (call keeps rc SCARD_E_TIMEOUT) and must not be used again.
    bool run(Call& call, milliseconds bound) {
        std::unique_lock lock(mutex_);
        pending_ = std::move(call);
        done_ = false;
        wake_.notify_all();
        if (!finished_.wait_for(lock, bound, [this] { return done_; })) {
            abandoned_ = true;
            call.rc = SCARD_E_TIMEOUT;
            lock.unlock();
            thread_.detach();
            return false;
        }
        call = std::move(*pending_);
        pending_.reset();
        return true;
    }

    // Ends the thread after its last call (the connection is closed by then).
    void finish() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    explicit CardLine(std::shared_ptr<ContextHandle> context) : context_(std::move(context)) {}

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || (pending_ && !done_); });
            if (stop_) break;
            Call call = std::move(*pending_);
            lock.unlock();
            perform(call);
            lock.lock();
            pending_ = std::move(call);
            done_ = true;
            finished_.notify_all();
            if (abandoned_) break;
        }
        bool givenUp = abandoned_;
        lock.unlock();
        if (givenUp && connected_) SCardDisconnect(card_, SCARD_RESET_CARD);
    }

    void perform(Call& c) {
        switch (c.op) {
            case Op::Connect:
                c.rc = SCardConnect(context_->ctx, c.reader.c_str(), c.share, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                    &card_, &protocol_);
                connected_ = c.connected = c.rc == SCARD_S_SUCCESS;
                if (connected_) c.rc = readAtr(c.answer);
                break;
            case Op::Reconnect:
                c.rc = SCardReconnect(card_, c.share, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, c.how, &protocol_);
                if (c.rc == SCARD_S_SUCCESS) c.rc = readAtr(c.answer);
                break;
            case Op::Transmit: {
                const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
                c.answer.resize(MAX_BUFFER_SIZE_EXTENDED);
                DWORD length = static_cast<DWORD>(c.answer.size());
                c.rc = SCardTransmit(card_, pci, c.command.data(), static_cast<DWORD>(c.command.size()), nullptr,
                                     c.answer.data(), &length);
                c.answer.resize(c.rc == SCARD_S_SUCCESS ? std::min<std::size_t>(length, c.answer.size()) : 0);
                break;
            }
            case Op::Disconnect:
                c.rc = SCardDisconnect(card_, c.how);
                connected_ = false;
                break;
        }
    }

    LONG readAtr(Bytes& atr) {
        BYTE buffer[MAX_ATR_SIZE];
        DWORD atrLength = sizeof buffer, state = 0, protocol = 0, nameLength = 0;
        LONG rc = SCardStatus(card_, nullptr, &nameLength, &state, &protocol, buffer, &atrLength);
        atr.assign(buffer, buffer + (rc == SCARD_S_SUCCESS ? std::min<DWORD>(atrLength, sizeof buffer) : 0));
        return rc;
    }

    std::shared_ptr<ContextHandle> context_;
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = 0;
    bool connected_ = false;  // touched by the line's thread only

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::optional<Call> pending_;
    bool done_ = false;
    bool stop_ = false;
    bool abandoned_ = false;
    std::thread thread_;
};

Card::~Card() { disconnect(disposition_); }

LONG Card::connect(const Context& context, const std::string& reader, DWORD share) {
    disconnect(disposition_);
    if (!context.valid()) return context.rc();
    auto line = CardLine::Start(context.shared());
    CardLine::Call call(CardLine::Op::Connect);
    call.reader = reader;
    call.share = share;
    if (!line->run(call, kActivationBound)) return SCARD_E_TIMEOUT;
    if (!call.connected) {
        line->finish();
        return call.rc;
    }
    line_ = std::move(line);
    disposition_ = SCARD_LEAVE_CARD;
    commands_ = 0;
    ++ProcessCounters().connections;
    atr_ = std::move(call.answer);
    return call.rc;
}

LONG Card::reconnect(DWORD share, DWORD initialization) {
    if (!line_) return SCARD_E_INVALID_HANDLE;
    CardLine::Call call(CardLine::Op::Reconnect);
    call.share = share;
    call.how = initialization;
    ++ProcessCounters().reconnections;
    if (!line_->run(call, kActivationBound)) {
        line_.reset();
        atr_.clear();
        return SCARD_E_TIMEOUT;
    }
    atr_ = std::move(call.answer);
    return call.rc;
}

LONG Card::disconnect(DWORD disposition) {
    if (!line_) return SCARD_S_SUCCESS;
    std::shared_ptr<CardLine> line = std::move(line_);
    atr_.clear();
    CardLine::Call call(CardLine::Op::Disconnect);
    call.how = disposition;
    if (!line->run(call, kActivationBound)) return SCARD_E_TIMEOUT;
    line->finish();
    return call.rc;
}

Answer Card::transmit(std::span<const uint8_t> command, milliseconds bound) {
    Answer a;
    if (!line_) {
        a.rc = SCARD_E_INVALID_HANDLE;
        return a;
    }
    ++commands_;
    ++ProcessCounters().commands;
    CardLine::Call call(CardLine::Op::Transmit);
    call.command.assign(command.begin(), command.end());
    auto start = std::chrono::steady_clock::now();
    bool answered = line_->run(call, bound);
    a.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    a.rc = call.rc;
    if (!answered) {
        line_.reset();  // the line resets the card once the command returns
        atr_.clear();
        return a;
    }
    if (a.rc != SCARD_S_SUCCESS || call.answer.size() < 2) return a;
    const Bytes& r = call.answer;
    a.data.assign(r.begin(), r.end() - 2);
    a.sw = static_cast<uint16_t>(r[r.size() - 2] << 8 | r[r.size() - 1]);
    return a;
}

}  // namespace vt::dev::pcsc
