// The hand-held data collector as the workstation sees it over its serial link:
// it answers the upload command with the log it holds, and the set-clock and
// set-room commands with an acknowledgement, keeping what they carried. The same
// model is the collector of the simulated workstation (collector_station.h) and
// the far end of a pseudo-terminal in the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "interfaces/collector_frame.h"

namespace vt::dev {

inline constexpr int kCollectorBaud = 2400;
inline constexpr std::size_t kCollectorClockBytes = 6;
inline constexpr std::size_t kCollectorRoomBytes = 10;

struct CollectorFaults {
    static constexpr int kAlways = -1;
    bool silent = false;  // answers nothing and keeps nothing
    int refusals = 0;     // refuses that many more setting frames (kAlways: every one)
    int strayBytes = 0;   // sends that many stray bytes before every answer
    // What the stray bytes are: this pattern, repeated as far as needed (any
    // bytes, start bytes included); empty: kStrayByte.
    std::vector<uint8_t> strayPattern;
    // Sends that many more bytes of its answers, then falls silent in the middle
    // of whatever it was sending (until the fault is cleared).
    std::optional<int> bytesBeforeSilence;
};

struct CollectorState {
    std::optional<int> port;                   // where the simulated workstation attached it
    std::vector<uint8_t> log;                  // the log image an upload hands over
    std::optional<std::vector<uint8_t>> clock; // the six bytes of the last set-clock frame
    std::optional<std::vector<uint8_t>> room;  // the ten bytes of the last set-room frame
    int settingFrames = 0;                     // set-clock and set-room frames received
    int uploads = 0;                           // upload commands answered
    CollectorFaults faults;
};

class CollectorEmulator {
public:
    // The byte sent as line noise before an answer when no pattern is armed.
    static constexpr uint8_t kStrayByte = 0x00;

    // What the collector sends back for one frame (possibly nothing); updates state.
    static std::vector<uint8_t> Answer(const Frame& frame, CollectorState& state);

    // Takes one byte from the workstation; what the collector sends back.
    std::vector<uint8_t> take(uint8_t byte, CollectorState& state);

private:
    FrameParser parser_;
};

}  // namespace vt::dev
