// The table of reader profiles and the choice of a reader's profile. Each row
// says where its commands come from: the family's reference manual, PC/SC Part 3
// (storage cards), and what those did not settle.
#include "hardware/pcsc/reader_profiles.h"

#include <algorithm>
#include <array>
#include <regex>
#include <vector>

#include "backend/devices_file.h"
#include "hardware/pcsc/card_commands.h"
#include "ini/ini_file.h"

namespace vt::dev::pcsc {
namespace {

// The key numbers and status words the rows share.
constexpr uint8_t kTwoVolatileKeys[] = {0x00, 0x01};
constexpr uint8_t kKeyZero[] = {0x00};
constexpr uint16_t kFailedOnly[] = {0x6300};
constexpr uint16_t kPart3Refusals[] = {0x6300, 0x6982, 0x6983};
constexpr uint16_t kOmnikeyRefusals[] = {0x6982, 0x6983, 0x6300};
constexpr uint16_t kIdentivRefusals[] = {0x6300, 0x6982};
// ACR122U LED and buzzer: the green LED blinks once for 100 ms with the buzzer
// on; the LEDs' final state stays as it was. Answered 90 <LED state>.
constexpr uint8_t kAcr122Signal[] = {0xFF, 0x00, 0x40, 0xA0, 0x04, 0x01, 0x01, 0x01, 0x01};

constexpr ReaderProfile kProfiles[] = {
    // ACR122U reference manual (API): LOAD AUTHENTICATION KEYS into the volatile
    // key locations 00h and 01h (key structure 00h), GENERAL AUTHENTICATE FF 86
    // (the obsolete FF 88 is still taken), every failure answered 63 00, LED and
    // buzzer through the pseudo-APDU FF 00 40. A refusal and a command of another
    // dialect therefore look the same on this family.
    {"acr122u", "ACS ACR122U", "ACR122", "ACS ACR122U PICC Interface", 0x00, kTwoVolatileKeys, false, 0, false,
     kFailedOnly, 0x6300, kAcr122Signal, false, ""},
    // ACR1252U and ACM1252U reference manuals: two volatile keys 00h and 01h
    // (key structure 00h), FF 86, failures 63 00. Buzzer and LEDs are escape
    // commands (SCardControl), which pcscd's CCID driver passes on only when its
    // escape option is enabled: no signal is sent (the reader beeps by itself when
    // a card enters its field).
    {"acr1252u", "ACS ACR1252U, ACR1255U-J1", "ACR125[25]|ACM1252", "ACS ACR1252 1S CL Reader [ACR1252 1S CL Reader PICC]",
     0x00, kTwoVolatileKeys, false, 0, false, kFailedOnly, 0x6300, {}, false,
     "the ACR1255U-J1's manual was not at hand: its commands are taken to be the ACR1252U's"},
    // OMNIKEY contactless developer guides and HID's published MIFARE sample: LOAD
    // KEYS into the reader's key memory with key structure 20h (non-volatile; the
    // 5x21 refuses volatile card keys with 69 86, "command not allowed"), key numbers 00h and 01h,
    // GENERAL AUTHENTICATE FF 86 (a 5127 CK answers FF 88 with 67 00). Each library
    // call stores its one key there once. LED and buzzer are HID's own escape
    // commands: no signal is sent.
    {"omnikey", "HID OMNIKEY 5x21, 5x22, 5x27", "OMNIKEY.*5[0-9x]2[127]",
     "HID Global OMNIKEY 5022 Smart Card Reader", 0x20, kTwoVolatileKeys, false, 0, false, kOmnikeyRefusals, 0x6986, {},
     false,
     "the status word these readers give a refused MIFARE key was not confirmed: 69 82, 69 83 and 63 00 are all "
     "taken as a refusal"},
    // SCL3711 and SCL010/SCL01x reference manuals, uTrust 3720 F and CLOUD 47x0 F
    // reference manuals: LOAD KEYS FF 82 00 <key type 60 or 61>, GENERAL
    // AUTHENTICATE naming key number 01 for a key loaded so; refusals 63 00 and
    // 69 82 (69 84 and 69 86 are a key or key type the reader does not know, 69 88
    // a key number it does not have).
    // LED and buzzer are escape commands: no signal is sent.
    {"identiv", "Identiv uTrust 3700 F, SCL3711, SCL01x", "uTrust 37[0-9][0-9]|SCL3711|SCL01[01]",
     "Identiv uTrust 3700 F CL Reader", 0x00, {}, true, 0x01, false, kIdentivRefusals, 0x6988, {}, false,
     "the uTrust 3700 F's own manual was not at hand: the commands of its siblings (uTrust 3720 F, SCL3711, "
     "SCL01x) are used"},
    // ACR38 and ACR39 memory-card readers: the contact reader library's SLE4442 and
    // 24C64 commands (card_commands.h). No contactless cards.
    {"acr38", "ACS ACR38, ACR39 (contact memory cards)", "ACR3[89]", "ACS ACR39U ICC Reader", 0x00, kKeyZero, false,
     0, false, kPart3Refusals, 0x6A81, {}, true, ""},
    // PC/SC Part 3 with the older AUTHENTICATE (FF 88 00 block type number), for
    // earlier firmware that does not take GENERAL AUTHENTICATE (its instruction
    // unknown: 6D 00). Matched by no name: a hotel names it in the devices file for
    // such a reader.
    {"pcsc-ff88", "PC/SC Part 3 readers with the older AUTHENTICATE", "", "Generic NFC Reader with older firmware",
     0x00, kKeyZero, false, 0, true, kPart3Refusals, 0x6D00, {}, false, ""},
    // PC/SC Part 3 (storage cards) as written: volatile key 00, GENERAL
    // AUTHENTICATE, a refused key answered 63 00 (no information given), 69 82
    // (security status not satisfied) or 69 83; a function it does not have 6A 81.
    // No signal.
    {"pcsc", "any other PC/SC reader (PC/SC Part 3)", "", "Virtual PCD", 0x00, kKeyZero, false, 0, false,
     kPart3Refusals, 0x6A81, {}, false,
     "which refusal word a reader of no known family uses is not known: 63 00, 69 82 and 69 83 are taken"},
};

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// The patterns, compiled once.
const std::vector<std::regex>& patterns() {
    static const std::vector<std::regex> compiled = [] {
        std::vector<std::regex> out;
        for (const ReaderProfile& p : kProfiles)
            out.emplace_back(std::string(p.namePattern), std::regex::ECMAScript | std::regex::icase);
        return out;
    }();
    return compiled;
}

constexpr const char* kSection = "Reader profiles";
constexpr std::size_t kMaxValue = 64;

}  // namespace

std::span<const ReaderProfile> ReaderProfiles() { return kProfiles; }

const ReaderProfile* ProfileById(std::string_view id) {
    for (const ReaderProfile& p : kProfiles)
        if (p.id == id) return &p;
    return nullptr;
}

const ReaderProfile& GenericProfile() { return kProfiles[std::size(kProfiles) - 1]; }

ProfileChoice ProfileForReader(const std::string& readerName) {
    ProfileChoice choice;
    ini::IniReading devices(DevicesFile());
    for (const std::string& key : devices.keys(kSection)) {
        if (key.empty() || !containsIgnoringCase(readerName, key)) continue;
        std::string id = devices.readString(kSection, key, "", kMaxValue);
        std::string where = "[" + std::string(kSection) + "] " + key + " in " + DevicesFile().string();
        if (const ReaderProfile* p = ProfileById(id)) {
            choice.profile = p;
            choice.origin = "named by " + where;
            return choice;
        }
        choice.warning = where + " names \"" + id + "\", which is no reader profile";
        break;
    }
    const auto& compiled = patterns();
    for (std::size_t i = 0; i < std::size(kProfiles); ++i) {
        if (kProfiles[i].namePattern.empty() || !std::regex_search(readerName, compiled[i])) continue;
        choice.profile = &kProfiles[i];
        choice.origin = "matched on its name";
        return choice;
    }
    choice.profile = &GenericProfile();
    choice.origin = "no family's name matches";
    return choice;
}

std::string DescribeProfileChoice(const ProfileChoice& choice) {
    std::string text = std::string(choice.profile->id) + " (" + std::string(choice.profile->family) + "; " +
                       choice.origin + ")";
    if (!choice.warning.empty()) text += "; " + choice.warning;
    return text;
}

std::size_t KeyEntries(const ReaderProfile& profile) {
    return profile.keysByType ? 2 : std::min<std::size_t>(profile.keyNumbers.size(), 2);
}

KeyLoad LoadKeyCommand(const ReaderProfile& p, std::size_t entry, uint8_t keyType, const std::array<uint8_t, 6>& key) {
    KeyLoad load;
    uint8_t p2 = 0;
    if (p.keysByType) {
        load.entry = keyType == kKeyTypeA ? 0 : 1;
        p2 = keyType;
        load.keyNumber = p.typedKeyNumber;
    } else {
        load.entry = entry % std::max<std::size_t>(KeyEntries(p), 1);
        p2 = load.keyNumber = p.keyNumbers.empty() ? 0 : p.keyNumbers[load.entry];
    }
    load.command = {kClass, kInsLoadKeys, p.keyStructure, p2, 6, key[0], key[1], key[2], key[3], key[4], key[5]};
    return load;
}

std::vector<uint8_t> AuthenticateCommand(const ReaderProfile& p, uint8_t block, uint8_t keyType, uint8_t keyNumber) {
    if (p.obsoleteAuthenticate) return {kClass, kInsAuthenticate, 0x00, block, keyType, keyNumber};
    return {kClass, kInsGeneralAuthenticate, 0x00, 0x00, 0x05, kAuthenticateVersion, 0x00, block, keyType, keyNumber};
}

bool IsRefusal(const ReaderProfile& p, uint16_t sw) {
    return std::find(p.refusals.begin(), p.refusals.end(), sw) != p.refusals.end();
}

std::string DescribeDialect(const ReaderProfile& p) {
    if (p.memoryCards)
        return "memory-card commands: SELECT CARD TYPE, READ/WRITE MEMORY CARD, READ ERROR COUNTER, PRESENT CODE";
    auto hex = [](unsigned v, int digits) {
        static const char* d = "0123456789ABCDEF";
        std::string out;
        for (int i = digits - 1; i >= 0; --i) out += d[(v >> (4 * i)) & 0xF];
        return out;
    };
    std::string text = "LOAD KEYS FF 82 " + hex(p.keyStructure, 2) + " ";
    if (p.keysByType) {
        text += "60|61 (the key type), AUTHENTICATE names key " + hex(p.typedKeyNumber, 2);
    } else {
        for (std::size_t i = 0; i < p.keyNumbers.size(); ++i) text += (i ? "|" : "") + hex(p.keyNumbers[i], 2);
    }
    text += p.obsoleteAuthenticate ? "; AUTHENTICATE FF 88" : "; GENERAL AUTHENTICATE FF 86";
    text += "; refused:";
    for (uint16_t sw : p.refusals) text += " " + hex(sw >> 8, 2) + " " + hex(sw & 0xFF, 2);
    text += "; signal:";
    if (p.signal.empty()) text += " none";
    for (uint8_t b : p.signal) text += " " + hex(b, 2);
    return text;
}

}  // namespace vt::dev::pcsc
