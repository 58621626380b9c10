#include "interfaces/collector_frame.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace vt::dev {

uint8_t FrameChecksum(std::span<const uint8_t> bytes) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::vector<uint8_t> CollectorFrame(uint8_t command, std::span<const uint8_t> parameters) {
    if (parameters.size() > kMaxFrameParameters) throw std::invalid_argument("collector frame too long");
    const std::size_t n = parameters.size() + 2;
    std::vector<uint8_t> frame(n + 3);
    frame[0] = kFrameStart;
    frame[1] = static_cast<uint8_t>(n);
    frame[2] = 0x00;
    frame[3] = command;
    std::copy(parameters.begin(), parameters.end(), frame.begin() + 4);
    frame[n + 2] = FrameChecksum(std::span(frame).subspan(2, n));
    return frame;
}

std::vector<Frame> FrameParser::feed(uint8_t byte) {
    std::vector<Frame> done;
    take(byte, done);
    return done;
}

void FrameParser::take(uint8_t byte, std::vector<Frame>& done) {
    if (pending_.empty()) {
        if (byte == kFrameStart) pending_.push_back(byte);
        return;
    }
    pending_.push_back(byte);
    const std::size_t size = pending_.size();
    bool broken = (size == 2 && pending_[1] < 2) || (size == 3 && pending_[2] != 0x00);
    if (!broken && (size < 3 || size < static_cast<std::size_t>(pending_[1]) + 3u)) return;
    if (!broken && FrameChecksum(std::span(pending_).subspan(2, pending_[1])) == pending_.back()) {
        done.push_back(Frame{pending_[3], std::vector<uint8_t>(pending_.begin() + 4, pending_.end() - 1)});
        pending_.clear();
        return;
    }
    // Not a frame after all: look for the next start byte among what followed.
    std::vector<uint8_t> rest(pending_.begin() + 1, pending_.end());
    pending_.clear();
    for (uint8_t b : rest) take(b, done);
}

}  // namespace vt::dev
