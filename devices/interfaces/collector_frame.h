// The hand-held collector's serial frames.
//
// A frame, byte by byte:
//   0        0x53 ("S"), start of frame
//   1        N, the number of bytes from byte 2 to the last parameter byte
//   2        0x00
//   3        command code
//   4..N+1   parameters (N - 2 bytes)
//   N+2      checksum: sum of bytes 2 to N+1, modulo 256
// A frame is N + 3 bytes long; N is one byte, so a frame carries at most 253
// parameter bytes.
//
// The workstation sends command frames; the collector answers a setting command
// with a four-byte acknowledgement (0x53, two bytes nobody examines, a status
// byte, 0x01 = accepted), and the upload command with its log (upload_protocol.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vt::dev {

inline constexpr uint8_t kFrameStart = 0x53;
inline constexpr std::size_t kMaxFrameParameters = 253;

enum CollectorCommand : uint8_t {
    kCollectorSetClock = 0x02,
    kCollectorSetRoom = 0x03,
    kCollectorUpload = 0x09,
};

inline constexpr uint8_t kAckAccepted = 0x01;
inline constexpr uint8_t kAckRefused = 0x00;
inline constexpr std::size_t kAckLength = 4;

// Sum of the bytes modulo 256.
uint8_t FrameChecksum(std::span<const uint8_t> bytes);

// The whole frame of command with its parameters (at most kMaxFrameParameters).
std::vector<uint8_t> CollectorFrame(uint8_t command, std::span<const uint8_t> parameters);

struct Frame {
    uint8_t command = 0;
    std::vector<uint8_t> parameters;
};

// Assembles frames from a byte stream. Bytes before a start byte are skipped; a
// frame whose third byte is not 0x00, whose length is below 2 or whose checksum
// is wrong is dropped, and the search for the next start byte resumes after its
// start byte.
class FrameParser {
public:
    // Takes one byte; the frames it completed (usually none or one; more when a
    // broken frame turns out to hold complete ones).
    std::vector<Frame> feed(uint8_t byte);
    // Whether a frame has begun and is not complete yet.
    bool inFrame() const { return !pending_.empty(); }

private:
    void take(uint8_t byte, std::vector<Frame>& done);

    std::vector<uint8_t> pending_;
};

}  // namespace vt::dev
