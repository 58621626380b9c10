// The fixed values of one lock system ("site"): they must be the same in every
// program that writes or reads its cards, and cards written with one set cannot be
// read with another. They are secrets of the site: nothing may log or print them.
//
// Defaults are compiled in. An installation may override any of them in one
// optional INI file, section [Site]: the file named by the environment variable
// VANTREL_SITE_FILE, else /etc/vantrel/site.ini. Numbers are decimal or 0x-hex;
// byte strings are hexadecimal text ("2B7D"). Keys:
//   CheckMask, ScramblePrefixMask, ScramblePrefixLength (0..27), ScrambleRotation
//   (1..7), ScrambleImageMask, KeyMask, KeyRotation (1..7), CardPassword (2 bytes),
//   PscConstant (3 bytes), T5557Password (4 bytes), DesKey (15 bytes).
// A value that is malformed or out of range keeps the default.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace vt {

inline constexpr const char* kSiteFileVariable = "VANTREL_SITE_FILE";
inline constexpr const char* kDefaultSiteFile = "/etc/vantrel/site.ini";

struct SiteConstants {
    uint8_t checkMask;             // record check, second byte
    uint8_t scramblePrefixMask;    // scramble step 1
    uint8_t scramblePrefixLength;  // bytes covered by step 1 (< 28)
    uint8_t scrambleRotation;      // scramble step 2, bits (1..7)
    uint8_t scrambleImageMask;     // scramble step 3
    uint8_t keyMask;               // Mifare sector key derivation
    uint8_t keyRotation;           // Mifare sector key derivation, bits (1..7)
    std::array<uint8_t, 2> cardPassword;  // fixed card password bytes 2 and 3
    std::array<uint8_t, 3> pscConstant;   // SLE4442 PSC constant K
    std::array<uint8_t, 4> t5557Password;
    std::array<uint8_t, 15> desKey;       // fixed key of Des2
};

// The compiled-in defaults.
SiteConstants DefaultSiteConstants();

// The defaults with the overrides of the given file applied (missing file: defaults).
SiteConstants LoadSiteConstants(const std::filesystem::path& file);

// The constants in force, loaded once from the site file on first use.
const SiteConstants& Site();

// The site file: kSiteFileVariable, else kDefaultSiteFile.
std::filesystem::path SiteFile();

// Whether two sets are the same (a site that sets none of its own runs on the
// compiled-in defaults, which every such installation shares).
bool operator==(const SiteConstants& a, const SiteConstants& b);

}  // namespace vt
