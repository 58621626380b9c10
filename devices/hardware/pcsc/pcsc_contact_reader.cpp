#include "hardware/pcsc/pcsc_contact_reader.h"

#include <algorithm>

#include "hardware/pcsc/answer_to_reset.h"
#include "hardware/pcsc/card_commands.h"
#include "hardware/pcsc/reader_for_port.h"

namespace vt::dev {
namespace {

using namespace pcsc;

constexpr std::size_t kSle4442Size = 256;
constexpr std::size_t kTwoWireSize = 8192;

bool within(int16_t address, int16_t length, std::size_t size) {
    return address >= 0 && length >= 0 && static_cast<std::size_t>(address) + static_cast<std::size_t>(length) <= size;
}

}  // namespace

PcscContactReader::OpenReader* PcscContactReader::find(int32_t handle) {
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
}

int16_t PcscContactReader::failed(OpenReader& r, const Answer& answer) {
    if (answer.rc == SCARD_S_SUCCESS) return kCardFailed;
    Failure f = ClassifyFailure(answer.rc);
    if (f != Failure::Transfer) {
        r.card->disconnect(SCARD_LEAVE_CARD);
        r.cardType = 0;
        r.codePresented = false;
    }
    return f == Failure::Unreachable ? kNoAnswer : f == Failure::NoCard ? kNoCard : kCardFailed;
}

int32_t PcscContactReader::ic_init(int16_t portIndex, int32_t) {
    int port = portIndex + 1;
    for (const auto& [h, r] : open_)
        if (r.port == port) return 0;  // the port is already held
    auto context = std::make_unique<Context>();
    auto reader = FindReader(*context, port);
    if (!reader) return 0;
    int32_t handle = nextHandle_++;
    open_[handle] = OpenReader{port, *reader, std::move(context), std::make_unique<Card>()};
    return handle;
}

int16_t PcscContactReader::get_status(int32_t handle, int16_t* status) {
    OpenReader* r = find(handle);
    if (!r) return kNoAnswer;
    bool present = false;
    if (r->context->cardPresent(r->reader, present) != SCARD_S_SUCCESS) return kNoAnswer;
    if (status) *status = present ? 1 : 0;
    return 0;
}

int16_t PcscContactReader::ready(OpenReader& r, uint8_t cardType) {
    if (!r.card->connected()) {
        r.cardType = 0;
        r.codePresented = false;
        LONG rc = r.card->connect(*r.context, r.reader, SCARD_SHARE_EXCLUSIVE);
        if (rc != SCARD_S_SUCCESS) {
            Failure f = ClassifyFailure(rc);
            return f == Failure::Unreachable ? kNoAnswer : f == Failure::NoCard ? kNoCard : kCardFailed;
        }
    }
    if (r.cardType == cardType) return 0;
    // A card announcing itself as an SLE4442 is not a 2-wire card, whatever the reader accepts.
    if (cardType == kCardTypeTwoWire && IsSle4442(r.card->atr())) return kNoCard;
    const uint8_t select[] = {kClass, kInsSelectCardType, 0x00, 0x00, 0x01, cardType};
    Answer a = r.card->transmit(select, kMemoryBound);
    if (!a.ok()) return a.exchanged() ? int16_t{kNoCard} : failed(r, a);
    r.cardType = cardType;
    r.codePresented = false;  // selecting resets the card
    return 0;
}

int16_t PcscContactReader::readMemory(OpenReader& r, int address, std::span<uint8_t> out) {
    for (std::size_t done = 0; done < out.size();) {
        std::size_t n = std::min<std::size_t>(out.size() - done, kMaxTransfer);
        int at = address + static_cast<int>(done);
        const uint8_t read[] = {kClass, kInsReadMemory, static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at),
                                static_cast<uint8_t>(n)};
        Answer a = r.card->transmit(read, kMemoryBound);
        // Some readers append the protection bytes: the data are the first n bytes.
        if (!a.ok() || a.data.size() < n) return failed(r, a);
        std::copy_n(a.data.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
    return 0;
}

int16_t PcscContactReader::writeMemory(OpenReader& r, int address, std::span<const uint8_t> in) {
    for (std::size_t done = 0; done < in.size();) {
        std::size_t n = std::min<std::size_t>(in.size() - done, kMaxTransfer);
        int at = address + static_cast<int>(done);
        Bytes write = {kClass, kInsWriteMemory, static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at),
                       static_cast<uint8_t>(n)};
        write.insert(write.end(), in.begin() + static_cast<std::ptrdiff_t>(done),
                     in.begin() + static_cast<std::ptrdiff_t>(done + n));
        Answer a = r.card->transmit(write, kMemoryBound);
        if (!a.ok()) return a.exchanged() ? int16_t{kCardRefused} : failed(r, a);
        done += n;
    }
    return 0;
}

int16_t PcscContactReader::srd_4442(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) {
    OpenReader* r = find(handle);
    if (!r) return kNoAnswer;
    if (!within(address, length, kSle4442Size) || (length > 0 && !buffer)) return kBadAddress;
    if (int16_t e = ready(*r, kCardTypeSle4442)) return e;
    return readMemory(*r, address, {buffer, static_cast<std::size_t>(length)});
}

int16_t PcscContactReader::swr_4442(int32_t handle, int16_t address, int16_t length, const uint8_t* buffer) {
    OpenReader* r = find(handle);
    if (!r) return kNoAnswer;
    if (!within(address, length, kSle4442Size) || (length > 0 && !buffer)) return kBadAddress;
    if (int16_t e = ready(*r, kCardTypeSle4442)) return e;
    return writeMemory(*r, address, {buffer, static_cast<std::size_t>(length)});
}

int16_t PcscContactReader::csc_4442(int32_t handle, int16_t length, const uint8_t* psc) {
    OpenReader* r = find(handle);
    if (!r) return kNoAnswer;
    if (length != 3 || !psc) return kBadAddress;
    if (int16_t e = ready(*r, kCardTypeSle4442)) return e;
    static constexpr uint8_t readCounter[] = {kClass, kInsReadErrorCounter, 0x00, 0x00, 0x04};
    Answer counter = r->card->transmit(readCounter, kMemoryBound);
    if (!counter.exchanged()) return failed(*r, counter);
    // A card that already refused a code is left alone (see the header).
    if (counter.ok() && !counter.data.empty() && (counter.data[0] & 0x07) != kCounterAccepted) return kCardRefused;
    const uint8_t present[] = {kClass, kInsPresentCode, 0x00, 0x00, 0x03, psc[0], psc[1], psc[2]};
    r->codePresented = true;  // whatever the answer: the card may be open for writing
    Answer a = r->card->transmit(present, kMemoryBound);
    if (!a.exchanged()) return failed(*r, a);
    return a.sw1() == 0x90 && a.sw2() == kCounterAccepted ? 0 : kCardRefused;
}

int16_t PcscContactReader::dv_beep(int32_t handle, int16_t) { return find(handle) ? 0 : kNoAnswer; }

int16_t PcscContactReader::ic_exit(int32_t handle) {
    auto it = open_.find(handle);
    if (it == open_.end()) return kNoAnswer;
    // A card that took a code stays open for writing until it loses power: power
    // it down now, so no other program finds it open. Any other card is left.
    it->second.card->disconnect(it->second.codePresented ? SCARD_UNPOWER_CARD : SCARD_LEAVE_CARD);
    open_.erase(it);
    return 0;
}

int16_t PcscContactReader::chk_24c64(int32_t handle) {
    OpenReader* r = find(handle);
    if (!r) return kNoAnswer;
    return ready(*r, kCardTypeTwoWire);
}

int16_t PcscContactReader::srd_24c64(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) {
    OpenReader* r = find(handle);
    if (!r) return kNoAnswer;
    if (!within(address, length, kTwoWireSize) || (length > 0 && !buffer)) return kBadAddress;
    if (int16_t e = ready(*r, kCardTypeTwoWire)) return e;
    return readMemory(*r, address, {buffer, static_cast<std::size_t>(length)});
}

}  // namespace vt::dev
