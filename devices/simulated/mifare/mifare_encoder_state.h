// The simulated Mifare encoder as the device folder keeps it, in the document
// "mifare":
//
//   {
//     "port": 3,                  serial port the encoder hangs on (1 = COM1); absent: not attached
//     "card": {                   the card lying on the encoder; absent: none
//       "placement": 7,           which placement of a card this is (a card taken off
//                                 and put back is a new placement: it lost its state)
//       "blocks": ["…32 hex…", …] the 64 blocks, keys included
//     },
//     "removedCard": {…},         the card last taken off (vtsim mifare return puts it back)
//     "placements": 7,            placements so far
//     "faults": {                 armed faults, each absent when not armed
//       "noCard": true,           no card answers, whatever lies there
//       "unreachable": true,      the encoder does not answer on its port
//       "writesBeforeFailure": 1, that many block writes succeed, then every write fails
//       "commandsBeforeRemoval": 2, that many card commands (wake-up, anticollision,
//                                 select, authentication, block read or write) succeed,
//                                 then the card is taken off in the middle of the next one
//       "writesBeforeRemoval": 4, that many block writes succeed, then the card is
//                                 taken off in the middle of the next write
//       "writesBeforeUnplug": 4,  that many block writes succeed, then the encoder is
//                                 unplugged in the middle of the next write (it no
//                                 longer answers: "unreachable" is set)
//       "tear": {"writes": 4, "bytes": 7}  that many block writes succeed, then the
//                                 card is taken off while the next block is
//                                 programmed: its first 7 bytes are new, the rest old
//       "flipBit": {"block": 4, "bit": 0}  every read of that block delivers that bit
//                                 (0 = most significant bit of byte 0) inverted
//     },
//     "alarms": 0                 success signals the encoder has given
//   }
//
// Which program holds the encoder is not part of it (encoder_claim.h); a
// "session" member that older versions wrote is ignored.
//
// A bridge in front of the encoder is attached separately (document "bridges").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "simulated/mifare/mifare_classic.h"
#include "simulated/workstation/device_folder.h"

namespace vt::dev {

inline constexpr const char* kMifareDocument = "mifare";

struct MifareFaults {
    bool noCard = false;
    bool unreachable = false;
    std::optional<int> writesBeforeFailure;
    std::optional<int> commandsBeforeRemoval;
    std::optional<int> writesBeforeRemoval;
    std::optional<int> writesBeforeUnplug;
    struct Tear {
        int writes;  // block writes that succeed before the torn one
        int bytes;   // bytes of the torn block that take their new value
        bool operator==(const Tear&) const = default;
    };
    std::optional<Tear> tear;
    struct BitFlip {
        int block;
        int bit;
        bool operator==(const BitFlip&) const = default;
    };
    std::optional<BitFlip> flipBit;
};

struct PlacedCard {
    uint64_t placement = 0;
    MifareClassic1K chip;
};

struct MifareEncoderState {
    std::optional<int> port;
    std::optional<PlacedCard> card;
    std::optional<PlacedCard> removedCard;
    uint64_t placements = 0;
    MifareFaults faults;
    uint64_t alarms = 0;

    // Throws DeviceFolderError for a document that cannot be understood.
    static MifareEncoderState FromJson(const nlohmann::json& doc);
    nlohmann::json ToJson() const;

    // Lays a card on the encoder (a new placement); a card lying there is taken off.
    void placeCard(const MifareClassic1K& chip);
    // Takes the card off the encoder; it is kept as the removed card.
    void removeCard();
};

// Reads the encoder's state from the folder.
MifareEncoderState ReadMifareEncoder(const DeviceFolder& folder);
// Changes the encoder's state under the folder lock; written back when change
// returns true.
bool UpdateMifareEncoder(const DeviceFolder& folder, const std::function<bool(MifareEncoderState&)>& change);

// The state a reader's card session leaves when somebody else (vtsim, a test)
// wrote the document while the session kept it in memory: theirs, with what the
// session changed from base applied on top, as if each of the session's commands
// had been written at once. Those changes are blocks written on a card (applied
// to that placement wherever it lies now, on the encoder or taken off), the card
// taken off by a fault (when it still lies there), faults armed, counted down
// or fired, the port, and success signals (added).
MifareEncoderState MergeMifareEncoder(const MifareEncoderState& base, const MifareEncoderState& ours,
                                      const MifareEncoderState& theirs);

}  // namespace vt::dev
