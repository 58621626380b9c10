// The commands PC/SC readers take for cards that are not processor cards (class
// FF: the reader answers them itself and drives the card), shared by the reader
// libraries on PC/SC and by the virtual card that answers them in tests.
//
// Contactless storage cards (Mifare Classic), as contactless readers share them
// (each family's own form of the key commands, its refusals and its signal are
// in hardware/pcsc/reader_profiles.h):
//   GET DATA (UID)          FF CA 00 00 00                  -> UID, 90 00
//   LOAD KEYS               FF 82 structure number 06 key(6) -> 90 00
//   GENERAL AUTHENTICATE    FF 86 00 00 05 01 00 block type number -> 90 00; refused: 63 00, 69 82 ...
//   AUTHENTICATE (older)    FF 88 00 block type number      -> as GENERAL AUTHENTICATE
//   READ BINARY             FF B0 00 block 10               -> 16 bytes, 90 00
//   UPDATE BINARY           FF D6 00 block 10 data(16)      -> 90 00
//   LED and buzzer (ACR122U)  FF 00 40 state 04 t1 t2 repeat buzzer -> 90 <LED state>
//
// Synchronous memory cards in contact readers of the ACR38/ACR39 family:
//   SELECT CARD TYPE        FF A4 00 00 01 type              -> 90 00 (resets the card)
//   READ MEMORY CARD        FF B0 hi lo n                    -> n bytes [protection bytes], 90 00
//   READ ERROR COUNTER      FF B1 00 00 04  (SLE4442)        -> counter, 3 bytes, 90 00
//   PRESENT CODE            FF 20 00 00 03 psc(3) (SLE4442)  -> 90 counter: 07 accepted,
//                                                              00 locked, else refused
//   WRITE MEMORY CARD       FF D0 hi lo n data(n)            -> 90 00
//   WRITE PROTECTION MEMORY FF D1 00 address n data(n)  (SLE4442; the library never uses it)
// The SLE4442 counter shows the attempts left as bits: 07, 03, 01, 00.
#pragma once

#include <array>
#include <cstdint>

namespace vt::dev::pcsc {

inline constexpr uint8_t kClass = 0xFF;

inline constexpr uint8_t kInsGetData = 0xCA;
inline constexpr uint8_t kInsLoadKeys = 0x82;
inline constexpr uint8_t kInsGeneralAuthenticate = 0x86;
inline constexpr uint8_t kInsAuthenticate = 0x88;  // the older form
inline constexpr uint8_t kInsReadBinary = 0xB0;
inline constexpr uint8_t kInsUpdateBinary = 0xD6;
inline constexpr uint8_t kInsReaderControl = 0x00;  // P1 40: LED and buzzer of the ACR122U
inline constexpr uint8_t kP1LedBuzzer = 0x40;

inline constexpr uint8_t kAuthenticateVersion = 0x01;
inline constexpr uint8_t kKeyTypeA = 0x60;
inline constexpr uint8_t kKeyTypeB = 0x61;
inline constexpr uint8_t kVolatileKey = 0x00;     // LOAD KEYS P1: a card key in volatile reader memory
inline constexpr uint8_t kNonVolatileKey = 0x20;  // LOAD KEYS P1: a card key in non-volatile reader memory

inline constexpr uint8_t kInsSelectCardType = 0xA4;
inline constexpr uint8_t kInsReadMemory = 0xB0;
inline constexpr uint8_t kInsReadErrorCounter = 0xB1;
inline constexpr uint8_t kInsWriteMemory = 0xD0;
inline constexpr uint8_t kInsWriteProtection = 0xD1;
inline constexpr uint8_t kInsPresentCode = 0x20;
inline constexpr uint8_t kCardTypeTwoWire = 0x02;  // 2-wire EEPROM cards of 32 to 1024 kbit (24C64)
inline constexpr uint8_t kCardTypeSle4442 = 0x06;  // SLE4432/4442/5532/5542
inline constexpr uint8_t kCounterAccepted = 0x07;  // PRESENT CODE's SW2: all three attempts left
inline constexpr int kMaxTransfer = 255;           // bytes of one memory card read or write

inline constexpr uint16_t kSwOk = 0x9000;
inline constexpr uint16_t kSwFailed = 0x6300;          // the card refused (key, access)
inline constexpr uint16_t kSwWrongLength = 0x6700;
inline constexpr uint16_t kSwSecurity = 0x6982;        // security status not satisfied
inline constexpr uint16_t kSwAuthenticationFailed = 0x6983;
inline constexpr uint16_t kSwNotAllowed = 0x6986;      // command not allowed (a key memory the reader does not have)
inline constexpr uint16_t kSwKeyNumber = 0x6988;       // no such key slot, or nothing loaded in it
inline constexpr uint16_t kSwWrongParameters = 0x6B00;
inline constexpr uint16_t kSwNotSupported = 0x6A81;
inline constexpr uint16_t kSwUnknownInstruction = 0x6D00;

// The answer to reset a contactless reader gives for a Mifare Classic 1K card
// (a storage card: RID A0 00 00 03 06, standard 03 = ISO 14443 A part 3, card
// name 00 01).
inline constexpr std::array<uint8_t, 20> kMifare1kAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                                                         0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
// The synchronous answer to reset of an SLE4442 (protocol type 2-wire, 256 bytes),
// as contact readers report it.
inline constexpr std::array<uint8_t, 6> kSle4442Atr = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};
// A 2-wire EEPROM card has no answer to reset; readers report one of their own.
inline constexpr std::array<uint8_t, 6> kTwoWireAtr = {0x3B, 0x04, 0x49, 0x32, 0x43, 0x2E};

}  // namespace vt::dev::pcsc
