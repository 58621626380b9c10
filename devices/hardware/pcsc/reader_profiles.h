// Reader profiles: how each family of PC/SC readers speaks the storage-card
// commands (hardware/pcsc/card_commands.h), one row per family, matched on the
// name pcscd gives the reader. The Mifare reader library drives a card in the
// reader's own dialect, and the virtual readers of the tests speak each of them.
//
// What differs between families:
//   LOAD KEYS          the key structure (P1: volatile or non-volatile reader
//                      memory) and the key numbers (P2), or P2 naming the key
//                      type with GENERAL AUTHENTICATE naming a fixed key number
//   AUTHENTICATE       GENERAL AUTHENTICATE (FF 86) or the older AUTHENTICATE
//                      (FF 88 00 block type number) of earlier firmware
//   a refusal          the status words the family answers a refused key with
//   the signal         the command that blinks and beeps after a good write, if
//                      the family has one as a command to the card
// Status words outside a family's refusals (an unknown instruction, a key number
// the reader does not have) mean the reader speaks another dialect: a transfer
// failure, never "key refused".
//
// Which profile a reader gets, first found wins:
//   1. [Reader profiles] in the devices file (backend/devices_file.h): a key is
//      a text the reader's name contains (letter case ignored), its value the
//      profile's id, e.g.
//          [Reader profiles]
//          Contoso NFC Desk = pcsc-ff88
//      A value that names no profile is reported (DescribeReaderPorts, the probe)
//      and the table decides as if it were not there.
//   2. the first row of the table whose pattern the name matches;
//   3. the generic row, "pcsc": PC/SC Part 3 as written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::dev::pcsc {

struct ReaderProfile {
    std::string_view id;           // what settings and tools name it by
    std::string_view family;       // the readers it is for, for people
    std::string_view namePattern;  // ECMAScript pattern searched in the reader's name, case ignored; "": none
    std::string_view sampleName;   // a reader name the pattern matches (the virtual readers use it)

    // LOAD KEYS FF 82 keyStructure keyNumber 06 key
    uint8_t keyStructure;
    std::span<const uint8_t> keyNumbers;  // the key numbers this library loads keys into, in turn
    // Set: LOAD KEYS' P2 is the key type (60 key A, 61 key B) and GENERAL
    // AUTHENTICATE names typedKeyNumber (keyNumbers is not used).
    bool keysByType;
    uint8_t typedKeyNumber;
    bool obsoleteAuthenticate;         // FF 88 00 block type number instead of FF 86
    std::span<const uint16_t> refusals;  // status words of a refused key or block
    // What the family answers a key command in another dialect (a key structure,
    // key number or AUTHENTICATE form it does not take); the virtual readers of
    // this profile answer so.
    uint16_t otherDialect;
    std::span<const uint8_t> signal;     // command after a good write; empty: none
    bool memoryCards;                    // a contact reader with the ACR38/ACR39 memory-card commands
    std::string_view unconfirmed;        // what the family's public documents did not settle
};

// Every row, the generic one last.
std::span<const ReaderProfile> ReaderProfiles();
// The row with this id; nullptr when none.
const ReaderProfile* ProfileById(std::string_view id);
// The generic row.
const ReaderProfile& GenericProfile();

// The profile of a reader and where the choice came from.
struct ProfileChoice {
    const ReaderProfile* profile = nullptr;  // never null
    std::string origin;   // "matched on its name", "named by [Reader profiles] <key> in <file>", "no family's name matches"
    std::string warning;  // a setting that names no profile; "" when none
};
ProfileChoice ProfileForReader(const std::string& readerName);

// "acr122u (ACS ACR122U; matched on its name)" and the like, for people.
std::string DescribeProfileChoice(const ProfileChoice& choice);

// The key commands in the family's dialect, for the Mifare reader library and the
// probe. entry: which of the family's key memory entries (0 or 1; a family with
// one key number has entry 0 only; a family that keys by type uses the key
// type's entry and ignores it).
struct KeyLoad {
    std::vector<uint8_t> command;  // LOAD KEYS
    uint8_t keyNumber;             // what AUTHENTICATE names the key by
    std::size_t entry;             // the entry it went to
};
KeyLoad LoadKeyCommand(const ReaderProfile& profile, std::size_t entry, uint8_t keyType,
                       const std::array<uint8_t, 6>& key);
// How many key memory entries the family gives this library.
std::size_t KeyEntries(const ReaderProfile& profile);
std::vector<uint8_t> AuthenticateCommand(const ReaderProfile& profile, uint8_t block, uint8_t keyType,
                                         uint8_t keyNumber);
// Whether sw is one of the family's refusals.
bool IsRefusal(const ReaderProfile& profile, uint16_t sw);
// The family's commands as text, for people: "LOAD KEYS FF 82 20 00|01, FF 86, refused 69 82 69 83 63 00, signal none".
std::string DescribeDialect(const ReaderProfile& profile);

}  // namespace vt::dev::pcsc
