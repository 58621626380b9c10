#include "interfaces/upload_protocol.h"

#include <algorithm>
#include <cstring>

#include "interfaces/collector_frame.h"

namespace vt::dev {
namespace {

std::vector<uint8_t> uploadFrame(std::size_t offset, std::span<const uint8_t> data) {
    std::vector<uint8_t> params{static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)};
    params.insert(params.end(), data.begin(), data.end());
    return CollectorFrame(kCollectorUpload, params);
}

}  // namespace

std::vector<uint8_t> UploadReply(std::span<const uint8_t> image) {
    std::vector<uint8_t> out;
    std::size_t size = std::min<std::size_t>(image.size(), 0xFFFF);
    for (std::size_t at = 0; at < size; at += kUploadChunk) {
        auto frame = uploadFrame(at, image.subspan(at, std::min(kUploadChunk, size - at)));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    auto end = uploadFrame(size, {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

int16_t ReceiveUpload(ByteLink& link, std::span<uint8_t> buffer, const UploadTimeouts& timeouts) {
    FrameParser parser;
    std::size_t received = 0;
    // A collector that keeps sending without ever ending is cut off: no honest
    // upload into this buffer needs more bytes than this.
    const std::size_t limit = (buffer.size() / kUploadChunk + 2) * (kUploadChunk + 8) + 1024;
    for (std::size_t count = 0; count < limit; ++count) {
        if (!link.waitForByte(count == 0 ? timeouts.firstByte : timeouts.nextByte)) return kUploadSilence;
        auto byte = link.receive();
        if (!byte) return kUploadSilence;
        for (const Frame& frame : parser.feed(*byte)) {
            if (frame.command != kCollectorUpload || frame.parameters.size() < 2) return kUploadBroken;
            std::size_t offset = frame.parameters[0] * 256u + frame.parameters[1];
            std::span<const uint8_t> data = std::span(frame.parameters).subspan(2);
            if (data.empty()) return offset == received ? kUploadOk : kUploadBroken;
            if (offset != received || offset + data.size() > buffer.size()) return kUploadBroken;
            std::memcpy(buffer.data() + offset, data.data(), data.size());
            received += data.size();
        }
    }
    return kUploadBroken;
}

}  // namespace vt::dev
