// Which PMS machines may talk to Portello. A request can issue a key to any room,
// so the listener can be limited to known addresses: [SysOption] AllowedClients
// in Option.ini, IPv4 addresses or address blocks ("192.168.1.20",
// "10.0.0.0/24", "127.0.0.1") separated by commas or blanks. Without the key (or
// with an empty value) every address is admitted, as before the setting existed.
// A value whose entries are all unreadable admits nobody rather than everybody.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portello {

class TAllowedClients {
public:
    // Everybody.
    TAllowedClients() = default;
    // From the setting's text; unreadable entries are skipped.
    static TAllowedClients Parse(std::string_view text);
    // From Option.ini.
    static TAllowedClients Load(const std::string& optionIni);

    bool Admits(const in_addr& address) const;
    bool AdmitsEverybody() const { return everybody_; }
    // For people: "every address", "nobody", or the blocks ("127.0.0.1, 10.0.0.0/24").
    std::string Describe() const;

private:
    struct TBlock {
        uint32_t network, mask;  // host byte order
    };
    bool everybody_ = true;
    std::vector<TBlock> blocks_;
};

}  // namespace portello
