// A short command APDU taken apart: header, command data and the expected answer
// length (Le 00 stands for 256).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vt::dev::vpcd {

struct CommandApdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    std::vector<uint8_t> data;
    std::optional<int> le;

    // nullopt when the bytes are not a short APDU (lengths that do not add up).
    static std::optional<CommandApdu> Parse(const std::vector<uint8_t>& bytes) {
        if (bytes.size() < 4) return std::nullopt;
        CommandApdu c{bytes[0], bytes[1], bytes[2], bytes[3], {}, std::nullopt};
        if (bytes.size() == 4) return c;
        std::size_t lc = bytes[4];
        if (bytes.size() == 5) {
            c.le = lc == 0 ? 256 : static_cast<int>(lc);
            return c;
        }
        if (lc == 0 || bytes.size() < 5 + lc || bytes.size() > 6 + lc) return std::nullopt;
        c.data.assign(bytes.begin() + 5, bytes.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
        if (bytes.size() == 6 + lc) c.le = bytes.back() == 0 ? 256 : bytes.back();
        return c;
    }
};

}  // namespace vt::dev::vpcd
