#include "simulated/locklog/lock_log_image.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>
#include <utility>

#include "simulated/workstation/hex_bytes.h"

namespace vt::dev {
namespace {

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Numbers separated by sep ("2007-05-22", "14:30"); each within 0..max.
std::vector<int> numbers(const std::string& text, char sep, std::size_t count) {
    std::vector<int> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t end = i + 1 < count ? text.find(sep, start) : text.size();
        if (end == std::string::npos) return {};
        int v = 0;
        auto [p, ec] = std::from_chars(text.data() + start, text.data() + end, v);
        if (ec != std::errc() || p != text.data() + end || end == start) return {};
        out.push_back(v);
        start = end + 1;
    }
    return out;
}

class Parser {
public:
    explicit Parser(std::size_t lineNo) : line_(lineNo) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw LockLogSyntaxError("line " + std::to_string(line_) + ": " + what);
    }

    std::vector<uint8_t> hex(const std::string& text, std::size_t count, const char* what) const {
        auto bytes = FromHex(text);
        if (!bytes || bytes->size() != count)
            fail(std::string(what) + " must be " + std::to_string(count) + " bytes in hexadecimal");
        return *bytes;
    }

    std::vector<uint8_t> opening(const std::vector<std::string>& w) const {
        if (w.size() != 4) fail("an opening is: <kind> <yyyy-mm-dd> <hh:mm> <four lock bytes in hex>");
        auto kind = numbers(w[0], '\0', 1);
        if (kind.empty() || kind[0] > 15) fail("the kind must be a number 0 to 15");
        auto date = numbers(w[1], '-', 3);
        if (date.empty() || date[0] < 2000 || date[0] > 2255 || date[1] > 15 || date[2] > 255)
            fail("the date must be yyyy-mm-dd with year 2000-2255, month 0-15, day 0-255");
        auto time = numbers(w[2], ':', 2);
        if (time.empty() || time[0] > 255 || time[1] > 255) fail("the time must be hh:mm, each 0-255");
        std::vector<uint8_t> slot = hex(w[3], 4, "the lock bytes");
        slot.push_back(static_cast<uint8_t>(date[0] - 2000));
        slot.push_back(static_cast<uint8_t>(kind[0] << 4 | date[1]));
        slot.push_back(static_cast<uint8_t>(date[2]));
        slot.push_back(static_cast<uint8_t>(time[0]));
        slot.push_back(static_cast<uint8_t>(time[1]));
        return slot;
    }

private:
    std::size_t line_;
};

}  // namespace

LockLog ParseLockLog(std::string_view text) {
    std::vector<uint8_t> image(kLogImageSize, 0xFF);
    std::fill(image.begin(), image.begin() + kLogFirstSlot, 0x00);
    std::size_t slot = 0;
    std::size_t lineNo = 0;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        auto w = words(line);
        if (w.empty()) continue;
        Parser p(lineNo);
        if (w[0] == "header") {
            if (w.size() != 4) p.fail("header wants three bytes: header HH HH HH");
            for (std::size_t i = 0; i < 3; ++i) image[kLogHeaderByte + i] = p.hex(w[i + 1], 1, "a header byte")[0];
            continue;
        }
        std::vector<uint8_t> bytes;
        if (w[0] == "empty" && w.size() == 1) {
            bytes.assign(kLogSlotSize, 0xFF);
        } else if (w[0] == "zero" && w.size() == 1) {
            bytes.assign(kLogSlotSize, 0x00);
        } else if (w[0] == "raw") {
            std::string digits;
            for (std::size_t i = 1; i < w.size(); ++i) digits += w[i];
            bytes = p.hex(digits, kLogSlotSize, "a raw slot");
        } else {
            bytes = p.opening(w);
        }
        if (slot == kLogSlots) p.fail("a log holds at most " + std::to_string(kLogSlots) + " slots");
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(kLogFirstSlot + slot * kLogSlotSize));
        ++slot;
    }
    return LockLog{std::move(image), slot};
}

std::string_view ExampleLockLog() {
    return "# A lock's open-door log: one slot per line, from the first.\n"
           "header 01 00 2A\n"
           "4  2007-05-22 14:30 0A0B0C0D    # guest card\n"
           "10 2007-05-22 18:05 00000001    # chief card\n"
           "4  2007-05-23 24:10 0A0B0C0D    # hour 24: the lock wrote it so\n"
           "11 2007-05-23 09:00 00000002    # kind 11: not an opening\n"
           "4  2007-13-01 09:00 0A0B0C0D    # month 13: damaged\n"
           "raw FFFFFFFF07451E0A3C          # minute 60: damaged\n"
           "zero\n";
}

}  // namespace vt::dev
