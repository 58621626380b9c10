// The card technologies and their drivers, one row each: what every export that
// depends on the session's card technology calls (the builders, ReadCard,
// ClearCardData, ReadSystemPas, ReadDataCard, EncodeExit). A technology code
// without a row (0 before any EncodeInit, 6 and above) and an operation a row
// leaves empty answer -9 (not supported), in one place (card_drivers.cpp).
//
// Adding a technology is one row, with its driver's operations.
#pragma once

#include <cstdint>

#include "collection/data_card_reading.h"

namespace vt {

inline constexpr int kRecordWords = 64;
inline constexpr int kIdentityWords = 8;

struct CardTechnologyDriver {
    int16_t code;  // card technology code (Session().technology)
    // Completes the record (64 words; words 20-24 and the check are set here) as
    // a card of the kind and writes it. identity: 8 words out.
    int16_t (*write)(int16_t* identity, int16_t* record, uint8_t kind);
    // Reads and verifies the card's record (64 words out) and reports the card
    // identity (8 words out; on success at the latest).
    int16_t (*read)(int16_t* identity, int16_t* record);
    // The same for a system card, wherever the technology keeps it.
    int16_t (*readSystemCard)(int16_t* identity, int16_t* record);
    // Writes the empty card image. identity: 8 words out where the technology
    // reports one.
    int16_t (*clear)(int16_t* identity);
    // Loads a lock log from the technology's data card (collection_buffer.h).
    int16_t (*readDataCard)(const CollectionDevices& devices);
    // EncodeExit: releases what the technology keeps open between calls.
    int16_t (*close)();
    // Whether the technology stores the record's extension (image bytes 32-47).
    bool storesExtension;
};

// The row of a technology code; null for a code without one.
const CardTechnologyDriver* CardDriverOf(int16_t technology);

// The operations of the session technology's driver: -9 when the technology has
// no row or the row no such operation.
int16_t WriteCardRecord(int16_t* identity, int16_t* record, uint8_t kind);
int16_t ReadCardRecord(int16_t* identity, int16_t* record);
int16_t ReadSystemCardRecord(int16_t* identity, int16_t* record);
int16_t ClearCard(int16_t* identity);
int16_t ReadTechnologyDataCard(const CollectionDevices& devices);
int16_t CloseCardTechnology();

}  // namespace vt
