// Des2: encrypts or decrypts a caller's bytes with the library's fixed key.
#include <array>

#include <string.h>  // explicit_bzero

#include "cards/des.h"
#include "cards/site_constants.h"
#include "session/export_guard.h"
#include "vantrel.h"

vt_result Des2(int16_t* data, int32_t length, int32_t mode) {
    // Only the low 8 bits of the length count: 256 bytes is 0.
    const std::size_t n = static_cast<uint8_t>(length);
    const bool decrypt = static_cast<uint16_t>(mode) != 0;
    if (data == nullptr || n == 0) return VT_OK;

    // A zeroed work buffer: the last block is padded with zero bytes.
    std::array<uint8_t, 256> work{};
    for (std::size_t i = 0; i < n; ++i) work[i] = static_cast<uint8_t>(data[i]);
    // The site file is read at the first use: should that fail, the data stays as it was.
    const vt::SiteConstants* site = nullptr;
    auto loadSite = [&]() -> vt_result {
        site = &vt::Site();
        return VT_OK;
    };
    if (vt::Guarded(VT_PARAMETER_INVALID, loadSite) != VT_OK) return VT_PARAMETER_INVALID;
    const auto& key = site->desKey;
    // Fifteen key bytes: always two-key triple DES, the second key ending in a zero.
    vt::DesRun(work.data(), work.data(), n, key.data(), key.size(), decrypt);
    for (std::size_t i = 0; i < n; ++i) data[i] = work[i];
    explicit_bzero(work.data(), work.size());
    return VT_OK;
}
