// The encoder session: the library-wide configuration that every card operation
// works in. Set by EncodeInit / EncodeInit_M1 from Zarimo.ini, partly replaced by
// port discovery, ReadSystemPas and the Mifare preparation exports. Never freed.
#pragma once

#include <array>
#include <cstdint>

#include "vantrel.h"

namespace vt {

// Card technology codes ([Config] LockType digit + 1).
enum CardTechnology : int16_t {
    kTechNone1 = 1,    // no card driver in this library
    kTechSle4442 = 2,  // SLE4442 contact memory card
    kTechT5557 = 3,    // TEMIC T5557 low-frequency card
    kTechNone4 = 4,    // no card driver in this library
    kTechMifare = 5,   // Mifare Classic contactless card
};

// Status used inside the Mifare and contact card paths: the card is empty.
// It never leaves the library.
inline constexpr int16_t kStatusCardEmpty = 20;

struct EncoderSession {
    int16_t technology = 0;       // card technology code; 0 before any EncodeInit
    uint8_t port = 255;           // serial port of the encoder, 1 = COM1
    int16_t discoveredPort = -1;  // port found by the last successful discovery
    uint8_t mifareSector = 0;     // sector carrying the card record on Mifare cards
    std::array<uint8_t, 4> systemPassword{};  // written into image bytes 20..23
};

// The one session of this loaded library.
EncoderSession& Session();

// Resets the session to its initial values (tests only: a loaded library never does).
void ResetSessionForTesting();

}  // namespace vt
