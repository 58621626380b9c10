#include "cards/site_constants.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "ini/ini_file.h"

namespace vt {
namespace {

std::optional<unsigned long> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        unsigned long v = std::stoul(text, &used, 0);
        if (used != text.size()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

template <std::size_t N>
void readBytes(const ini::IniReading& f, const char* key, std::array<uint8_t, N>& out) {
    std::string hex = f.readString("Site", key, "", 64);
    if (hex.size() != 2 * N) return;
    std::array<uint8_t, N> parsed{};
    for (std::size_t i = 0; i < N; ++i) {
        auto v = parseNumber("0x" + hex.substr(2 * i, 2));
        if (!v || hex[2 * i] == '-' || hex[2 * i] == '+') return;
        parsed[i] = static_cast<uint8_t>(*v);
    }
    out = parsed;
}

void readByte(const ini::IniReading& f, const char* key, uint8_t& out, unsigned lo = 0, unsigned hi = 255) {
    auto v = parseNumber(f.readString("Site", key, "", 64));
    if (v && *v >= lo && *v <= hi) out = static_cast<uint8_t>(*v);
}

}  // namespace

SiteConstants DefaultSiteConstants() {
    return SiteConstants{
        .checkMask = 0x3C,
        .scramblePrefixMask = 0xA5,
        .scramblePrefixLength = 10,
        .scrambleRotation = 3,
        .scrambleImageMask = 0x6B,
        .keyMask = 0x47,
        .keyRotation = 3,
        // Bytes 2 and 3 of the default system password, so cards prepared by this
        // library open with a session running on the default password.
        .cardPassword = {0x2B, 0x7D},
        .pscConstant = {0x5F, 0x21, 0xC3},
        .t5557Password = {0x4E, 0x71, 0x09, 0xB2},
        .desKey = {0x31, 0x9A, 0x5C, 0x07, 0xE2, 0x48, 0xB6, 0x1D, 0x73, 0xF0, 0x2E, 0x95, 0x6A, 0xC8, 0x14},
    };
}

SiteConstants LoadSiteConstants(const std::filesystem::path& file) {
    SiteConstants c = DefaultSiteConstants();
    const ini::IniReading f(file);  // read once for every key
    readByte(f, "CheckMask", c.checkMask);
    readByte(f, "ScramblePrefixMask", c.scramblePrefixMask);
    readByte(f, "ScramblePrefixLength", c.scramblePrefixLength, 0, 27);
    readByte(f, "ScrambleRotation", c.scrambleRotation, 1, 7);
    readByte(f, "ScrambleImageMask", c.scrambleImageMask);
    readByte(f, "KeyMask", c.keyMask);
    readByte(f, "KeyRotation", c.keyRotation, 1, 7);
    readBytes(f, "CardPassword", c.cardPassword);
    readBytes(f, "PscConstant", c.pscConstant);
    readBytes(f, "T5557Password", c.t5557Password);
    readBytes(f, "DesKey", c.desKey);
    return c;
}

std::filesystem::path SiteFile() {
    const char* env = std::getenv(kSiteFileVariable);
    return env && *env ? env : kDefaultSiteFile;
}

const SiteConstants& Site() {
    static const SiteConstants site = LoadSiteConstants(SiteFile());
    return site;
}

bool operator==(const SiteConstants& a, const SiteConstants& b) {
    return a.checkMask == b.checkMask && a.scramblePrefixMask == b.scramblePrefixMask &&
           a.scramblePrefixLength == b.scramblePrefixLength && a.scrambleRotation == b.scrambleRotation &&
           a.scrambleImageMask == b.scrambleImageMask && a.keyMask == b.keyMask && a.keyRotation == b.keyRotation &&
           a.cardPassword == b.cardPassword && a.pscConstant == b.pscConstant && a.t5557Password == b.t5557Password &&
           a.desKey == b.desKey;
}

}  // namespace vt
