// How the collector hands over its open-door log after the upload command
// (53 03 00 09 00 09): a run of frames of the upload command (collector_frame.h)
//   data frame   parameters: offset (high byte, low byte), then up to
//                kUploadChunk bytes of the log image starting at that offset
//   end frame    parameters: the total number of bytes sent (high, low), no data
// Data frames come in order, each starting where the one before ended, from 0.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "interfaces/byte_link.h"

namespace vt::dev {

inline constexpr std::size_t kUploadChunk = 128;

// Results of ReceiveUpload.
enum : int16_t {
    kUploadOk = 1,
    kUploadBroken = -5,    // frames out of order, too long for the buffer, or a wrong total
    kUploadSilence = -12,  // the collector stopped sending (or never started)
};

struct UploadTimeouts {
    std::chrono::milliseconds firstByte;  // from the upload command to the first byte
    std::chrono::milliseconds nextByte;   // between two bytes
};

// The bytes the collector sends for a log image.
std::vector<uint8_t> UploadReply(std::span<const uint8_t> image);

// Receives an upload into buffer. What arrived before a failure stays in the
// buffer; bytes beyond what was sent keep their contents.
int16_t ReceiveUpload(ByteLink& link, std::span<uint8_t> buffer, const UploadTimeouts& timeouts);

}  // namespace vt::dev
