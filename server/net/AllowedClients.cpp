#include "net/AllowedClients.h"

#include <arpa/inet.h>

#include "values/Conversions.h"
#include "settings/SettingsIni.h"

namespace portello {

TAllowedClients TAllowedClients::Parse(std::string_view text) {
    TAllowedClients allowed;
    text = TrimBlanksAndControls(text);
    if (text.empty()) return allowed;
    allowed.everybody_ = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(", \t;", start);
        if (end == std::string_view::npos) end = text.size();
        std::string entry(text.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        int prefix = 32;
        if (std::size_t slash = entry.find('/'); slash != std::string::npos) {
            auto bits = ParseDecimal(entry.substr(slash + 1));
            if (!bits || *bits < 0 || *bits > 32) continue;
            prefix = *bits;
            entry.resize(slash);
        }
        in_addr address{};
        if (::inet_pton(AF_INET, entry.c_str(), &address) != 1) continue;
        uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
        allowed.blocks_.push_back({ntohl(address.s_addr) & mask, mask});
    }
    return allowed;
}

TAllowedClients TAllowedClients::Load(const std::string& optionIni) {
    return Parse(TSettingsIni(optionIni).ReadText("SysOption", "AllowedClients", ""));
}

std::string TAllowedClients::Describe() const {
    if (everybody_) return "every address";
    if (blocks_.empty()) return "nobody";
    std::string text;
    for (const TBlock& block : blocks_) {
        in_addr address{htonl(block.network)};
        char written[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &address, written, sizeof written);
        int prefix = 0;
        for (uint32_t mask = block.mask; mask & 0x80000000u; mask <<= 1) ++prefix;
        text += (text.empty() ? "" : ", ") + std::string(written) + (prefix == 32 ? "" : "/" + std::to_string(prefix));
    }
    return text;
}

bool TAllowedClients::Admits(const in_addr& address) const {
    if (everybody_) return true;
    uint32_t host = ntohl(address.s_addr);
    for (const TBlock& block : blocks_)
        if ((host & block.mask) == block.network) return true;
    return false;
}

}  // namespace portello
