#include "card_probe.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "cards/card_image.h"
#include "cards/protection.h"
#include "drivers/mifare_card_io.h"
#include "drivers/mifare_preparation.h"
#include "hardware/pcsc/answer_to_reset.h"
#include "hardware/pcsc/card_commands.h"
#include "hardware/pcsc/pcsc_session.h"
#include "hardware/pcsc/reader_profiles.h"
#include "interfaces/mifare_format.h"
#include "vantrel.h"

namespace vt::probe {
namespace {

using dev::pcsc::Answer;
using dev::pcsc::Bytes;
namespace pcsc = dev::pcsc;

std::string hex(const uint8_t* data, std::size_t size) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", data[i]);
        text += byte;
    }
    return text;
}
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

std::string statusOf(const Answer& a) {
    if (a.rc == SCARD_E_TIMEOUT) return "no answer within the bound";
    if (a.rc != SCARD_S_SUCCESS) return std::string("failed: ") + pcsc_stringify_error(a.rc);
    if (a.sw == 0) return "answer shorter than a status word";
    uint8_t sw[2] = {a.sw1(), a.sw2()};
    return hex(sw, 2);
}

// The commands of one probe, each listed with its status word and round trip.
class Transcript {
public:
    Transcript(pcsc::Card& card, std::ostream& out) : card_(card), out_(out) {}

    Answer send(const std::string& what, const Bytes& command, pcsc::milliseconds bound = pcsc::kCommandBound) {
        Answer a = card_.transmit(command, bound);
        Line(out_, what, statusOf(a), static_cast<double>(a.took.count()) / 1000.0);
        return a;
    }
    // One line of the list: what, its outcome, how long it took.
    static void Line(std::ostream& out, const std::string& what, const std::string& outcome, double ms) {
        char line[160];
        std::snprintf(line, sizeof line, "    %-34s %-28s %8.1f ms\n", what.c_str(), outcome.c_str(), ms);
        out << line;
    }

private:
    pcsc::Card& card_;
    std::ostream& out_;
};

struct KeyTry {
    const char* name;
    dev::MifareKey key;
};

// Opens the sector with key A in the reader's dialect: the answer to AUTHENTICATE
// (nullopt when the key could not even be loaded).
std::optional<Answer> openSector(Transcript& t, const pcsc::ReaderProfile& profile, uint8_t sector, const KeyTry& k) {
    pcsc::KeyLoad load = pcsc::LoadKeyCommand(profile, 0, pcsc::kKeyTypeA, k.key);
    Answer loaded = t.send(std::string("LOAD KEYS (") + k.name + ")", load.command);
    if (!loaded.ok()) return std::nullopt;
    uint8_t block = static_cast<uint8_t>(sector * dev::kMifareBlocksPerSector);
    return t.send("AUTHENTICATE block " + std::to_string(block) + ", key A",
                  pcsc::AuthenticateCommand(profile, block, pcsc::kKeyTypeA, load.keyNumber));
}

bool probeMifare(pcsc::Card& card, const pcsc::ReaderProfile& profile, const SiteView& site, std::ostream& out) {
    Transcript t(card, out);
    out << "  commands (status word, round trip):\n";
    static constexpr uint8_t getUid[] = {pcsc::kClass, pcsc::kInsGetData, 0x00, 0x00, 0x00};
    Answer uid = t.send("GET DATA (UID)", Bytes(std::begin(getUid), std::end(getUid)));
    if (!uid.ok() || uid.data.empty()) {
        out << "  UID:    not delivered\n  verdict: not usable: the card gives no UID\n";
        return false;
    }
    bool usable = true;
    out << "  UID:    " << hex(uid.data) << " (" << uid.data.size() << " bytes)\n";
    if (uid.data.size() != 4) {
        usable = false;
        out << "  WARNING: a " << uid.data.size()
            << "-byte UID shows at the first level as the cascade tag 88 and its first three bytes, so card\n"
               "           numbers and sector keys repeat across such cards (the locks see the same). Use\n"
               "           Mifare Classic cards with 4-byte UIDs.\n";
    }
    dev::MifareUid serial = uid.data.size() == 4 ? dev::MifareUid{uid.data[0], uid.data[1], uid.data[2], uid.data[3]}
                                                  : dev::MifareUid{0x88, uid.data[0], uid.data[1], uid.data[2]};
    const dev::MifareKey siteKey = DeriveSectorKey(serial, site.systemPassword);
    const dev::MifareKey preparedKey = DeriveSectorKey(serial, PreparationPassword(0, 0));
    std::vector<KeyTry> keys = {{"the transport key", dev::kTransportKey}, {"this site's key", siteKey}};
    if (preparedKey != siteKey) keys.push_back({"the key of card preparation", preparedKey});

    const char* opened = nullptr;
    bool anotherDialect = false;
    for (std::size_t i = 0; i < keys.size() && !opened; ++i) {
        if (i > 0) {
            // A refused key leaves the card idle: wake it again on this connection.
            auto start = std::chrono::steady_clock::now();
            LONG rc = card.reconnect(SCARD_SHARE_EXCLUSIVE, SCARD_RESET_CARD);
            Transcript::Line(out, "(card activated again: reset)", rc == SCARD_S_SUCCESS ? "done" : pcsc_stringify_error(rc),
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (rc != SCARD_S_SUCCESS) {
                out << "    reactivating the card failed: " << pcsc_stringify_error(rc) << "\n";
                break;
            }
            Answer again = t.send("GET DATA (UID)", Bytes(std::begin(getUid), std::end(getUid)));
            if (!again.ok() || again.data != uid.data) {
                out << "    the card answering now is another card\n";
                break;
            }
        }
        std::optional<Answer> a = openSector(t, profile, site.sector, keys[i]);
        if (a && a->ok()) opened = keys[i].name;
        if (!a || (a->exchanged() && !a->ok() && !pcsc::IsRefusal(profile, a->sw))) anotherDialect = true;
        if (!a || !a->exchanged()) break;
    }

    out << "  sector " << int(site.sector) << ": ";
    if (!opened) {
        out << (anotherDialect ? "the reader did not take the key commands of its profile (another dialect?)"
                               : "no key of this system opens it (a card of another system?)")
            << "\n  verdict: not usable\n";
        return false;
    }
    out << "opens with " << opened << "\n";
    if (opened == keys[0].name) {
        out << "  state:  factory card: prepare it for this site (M1EncryptCard_fx) before writing it\n";
    } else {
        CardImage image{};
        bool read = true;
        for (int k = 0; k < 3 && read; ++k) {
            uint8_t block = static_cast<uint8_t>(site.sector * dev::kMifareBlocksPerSector + k);
            static constexpr uint8_t readBinary[] = {pcsc::kClass, pcsc::kInsReadBinary, 0x00};
            Bytes command(std::begin(readBinary), std::end(readBinary));
            command.push_back(block);
            command.push_back(16);
            Answer a = t.send("READ BINARY block " + std::to_string(block), command);
            read = a.ok() && a.data.size() == 16;
            if (read) std::copy(a.data.begin(), a.data.end(), image.begin() + 16 * k);
        }
        int16_t record[64];
        if (!read) {
            out << "  state:  the sector's blocks could not be read\n";
            usable = false;
        } else if (RecordFromSectorImage(image, serial[0], record) != VT_OK) {
            out << "  state:  the sector holds no record of this site (another system's, or damaged)\n";
        } else if (record[0] == 99) {
            out << "  state:  empty card of this site\n";
        } else {
            out << "  state:  holds a record of this site, card kind " << record[24] << "\n";
        }
        if (opened != keys[1].name) {
            out << "  NOTE:   this site's password ([SystemInfo] Pass bytes 2-3) does not open cards prepared here;\n"
                   "          the library will refuse this card (-14)\n";
            usable = false;
        }
    }
    out << "  verdict: " << (usable ? "usable" : "not usable") << "\n";
    return usable;
}

bool probeSle4442(pcsc::Card& card, std::ostream& out) {
    Transcript t(card, out);
    out << "  commands (status word, round trip):\n";
    static constexpr uint8_t select[] = {pcsc::kClass, pcsc::kInsSelectCardType, 0x00, 0x00, 0x01, pcsc::kCardTypeSle4442};
    if (!t.send("SELECT CARD TYPE (SLE4442)", Bytes(std::begin(select), std::end(select)), pcsc::kMemoryBound).ok()) {
        out << "  verdict: not usable: the reader does not take the memory-card commands\n";
        return false;
    }
    static constexpr uint8_t counter[] = {pcsc::kClass, pcsc::kInsReadErrorCounter, 0x00, 0x00, 0x04};
    Answer c = t.send("READ ERROR COUNTER", Bytes(std::begin(counter), std::end(counter)), pcsc::kMemoryBound);
    static constexpr uint8_t identity[] = {pcsc::kClass, pcsc::kInsReadMemory, 0x00, 60, 4};
    Answer id = t.send("READ MEMORY CARD 60-63", Bytes(std::begin(identity), std::end(identity)), pcsc::kMemoryBound);
    bool usable = true;
    if (c.ok() && !c.data.empty()) {
        uint8_t bits = c.data[0] & 0x07;
        int left = (bits & 1) + (bits >> 1 & 1) + (bits >> 2 & 1);
        char line[96];
        std::snprintf(line, sizeof line, "  error counter: %02X (%d of 3 attempts left)\n", c.data[0], left);
        out << line;
        if (bits == 0) out << "  the card is locked for good: no code can open it again\n";
        else if (bits != pcsc::kCounterAccepted)
            out << "  a wrong code was presented to this card: the library presents none to it (-14) until a\n"
                   "  correct presentation elsewhere restores its counter\n";
        usable = bits == pcsc::kCounterAccepted;
    } else {
        out << "  error counter: not read\n";
        usable = false;
    }
    if (id.ok() && id.data.size() >= 4) {
        bool check = Crc8Maxim(id.data.data(), 3) == id.data[3];
        out << "  identity: " << hex(id.data.data(), 3) << ", check byte " << (check ? "valid" : "WRONG (-3)") << "\n";
        usable = usable && check;
    }
    out << "  verdict: " << (usable ? "usable" : "not usable") << "\n";
    return usable;
}

}  // namespace

bool ProbeCard(const std::string& reader, const SiteView& site, std::ostream& out) {
    pcsc::Context context;
    pcsc::ProfileChoice profile = pcsc::ProfileForReader(reader);
    out << "Card in " << reader << ":\n";
    pcsc::Card card;
    auto start = std::chrono::steady_clock::now();
    LONG rc = card.connect(context, reader, SCARD_SHARE_EXCLUSIVE);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (rc == SCARD_E_NO_SMARTCARD || rc == SCARD_W_REMOVED_CARD) {
        out << "  no card in the reader\n  verdict: not usable\n";
        return false;
    }
    if (rc == SCARD_E_SHARING_VIOLATION) {
        out << "  the reader is in use by another program (Portello?): try again when it is idle\n";
        return false;
    }
    if (rc != SCARD_S_SUCCESS) {
        out << "  connecting failed: " << pcsc_stringify_error(rc) << "\n";
        return false;
    }
    char line[64];
    std::snprintf(line, sizeof line, " (connected in %.1f ms)", ms);
    out << "  ATR:    " << hex(card.atr()) << line << "\n";
    out << "  kind:   " << pcsc::DescribeCard(card.atr()) << "\n";
    bool usable = false;
    if (pcsc::MifareClassicOf(card.atr())) {
        usable = probeMifare(card, *profile.profile, site, out);
    } else if (pcsc::IsSle4442(card.atr()) || profile.profile->memoryCards) {
        usable = probeSle4442(card, out);
    } else {
        out << "  verdict: not usable: the library writes Mifare Classic and SLE4442 cards only\n";
    }
    // Nothing is left open to the next program: the card is powered down.
    card.disconnect(SCARD_UNPOWER_CARD);
    return usable;
}

}  // namespace vt::probe
