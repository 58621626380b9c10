#include "simulated/locklog/collector_emulator.h"

#include <algorithm>

#include "interfaces/upload_protocol.h"

namespace vt::dev {
namespace {

std::vector<uint8_t> acknowledgement(uint8_t command, bool accepted) {
    return {kFrameStart, 0x00, command, accepted ? kAckAccepted : kAckRefused};
}

// Takes one refusal from the armed fault; true when this frame is refused.
bool refuseNow(CollectorFaults& faults) {
    if (faults.refusals == CollectorFaults::kAlways) return true;
    if (faults.refusals <= 0) return false;
    --faults.refusals;
    return true;
}

}  // namespace

std::vector<uint8_t> CollectorEmulator::Answer(const Frame& frame, CollectorState& state) {
    if (state.faults.silent) return {};
    std::vector<uint8_t> out(static_cast<std::size_t>(std::max(state.faults.strayBytes, 0)), kStrayByte);
    const std::vector<uint8_t>& pattern = state.faults.strayPattern;
    for (std::size_t i = 0; i < out.size() && !pattern.empty(); ++i) out[i] = pattern[i % pattern.size()];
    std::vector<uint8_t> answer;
    const auto& p = frame.parameters;
    switch (frame.command) {
        case kCollectorUpload:
            ++state.uploads;
            answer = UploadReply(state.log);
            break;
        case kCollectorSetClock:
        case kCollectorSetRoom: {
            bool clock = frame.command == kCollectorSetClock;
            ++state.settingFrames;
            bool wellFormed = p.size() == (clock ? kCollectorClockBytes : kCollectorRoomBytes);
            if (wellFormed) (clock ? state.clock : state.room) = p;
            answer = acknowledgement(frame.command, wellFormed && !refuseNow(state.faults));
            break;
        }
        default:
            answer = acknowledgement(frame.command, false);
            break;
    }
    out.insert(out.end(), answer.begin(), answer.end());
    if (auto& left = state.faults.bytesBeforeSilence) {
        out.resize(std::min(out.size(), static_cast<std::size_t>(std::max(*left, 0))));
        *left -= static_cast<int>(out.size());
    }
    return out;
}

std::vector<uint8_t> CollectorEmulator::take(uint8_t byte, CollectorState& state) {
    std::vector<uint8_t> out;
    for (const Frame& frame : parser_.feed(byte)) {
        auto answer = Answer(frame, state);
        out.insert(out.end(), answer.begin(), answer.end());
    }
    return out;
}

}  // namespace vt::dev
