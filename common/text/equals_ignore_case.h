// Names matched without regard to case: INI sections and keys, bridge
// descriptions and device instance keys, the attribute names and "True" of the
// PMS requests. ASCII letters only; every other byte must be the same.
#pragma once

#include <algorithm>
#include <string_view>

namespace vt {

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? u + 32 : u;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace vt
