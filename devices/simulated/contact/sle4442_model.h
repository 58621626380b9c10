// The SLE4442 contact memory chip: 256 bytes of main memory, the protection memory
// over its first 32 bytes, and the security memory with the programmable security
// code (PSC, three bytes) and its error counter.
//
// The rules the chip enforces:
//  - main memory can always be read;
//  - main memory can be changed only after the PSC was presented correctly while
//    the card is powered; the card forgets that when it loses power;
//  - a byte of the first 32 whose protection bit is set can never be changed again;
//  - every presentation of a PSC first uses up one attempt of the error counter,
//    then compares; a correct code restores all three attempts, a wrong one leaves
//    the attempt used. With no attempt left the card refuses every code, the right
//    one too, for good.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace vt::dev {

class Sle4442 {
public:
    static constexpr std::size_t kMainSize = 256;
    static constexpr std::size_t kProtectableSize = 32;
    static constexpr int kAttempts = 3;
    using Psc = std::array<uint8_t, 3>;

    // A card as it leaves the factory: main memory all 0xFF, nothing protected,
    // three attempts, the transport PSC FF FF FF.
    Sle4442();

    // Reads length bytes from address; false (nothing read) beyond the memory.
    bool read(std::size_t address, std::size_t length, uint8_t* out) const;
    uint8_t at(std::size_t address) const { return main_[address]; }

    // Presents a PSC. True when the card accepted it and is now open for writing.
    bool presentPsc(const Psc& psc);
    int attemptsLeft() const { return attempts_; }
    bool lockedForGood() const { return attempts_ == 0; }
    bool openForWriting() const { return open_; }

    // Writes data at address. Refused (false, nothing changed) while the card is not
    // open for writing or beyond the memory. Protected bytes keep their value, so
    // the result tells whether every byte now holds what was asked.
    bool update(std::size_t address, std::span<const uint8_t> data);

    // Sets the protection bit of a byte among the first 32, for good. As on the
    // chip, the caller must repeat the byte's current value; refused while closed.
    bool protect(std::size_t address, uint8_t currentValue);
    bool isProtected(std::size_t address) const;

    // Changes the PSC; refused while the card is not open for writing.
    bool changePsc(const Psc& psc);

    // Powering the card off and on again closes it for writing.
    void powerCycle() { open_ = false; }
    // Resumes the security state of a card that stayed powered (the simulated
    // reader keeps it per open reader, since the card itself lives in a document).
    void resumePowered(bool openForWriting) { open_ = openForWriting && attempts_ > 0; }

    // The stored form (the security state of a powered card is not stored, and the
    // PSC only as a digest).
    nlohmann::json toJson() const;
    static std::optional<Sle4442> fromJson(const nlohmann::json& doc);

    // Card preparation (the card maker's job, no chip rule involved): the PSC, and
    // memory contents at address.
    void setPsc(const Psc& psc);
    void prepare(std::span<const uint8_t> data, std::size_t address);

private:
    bool pscMatches(const Psc& psc) const;

    std::array<uint8_t, kMainSize> main_;
    uint32_t protectionBits_ = 0;  // bit i set: byte i can no longer change
    std::string pscDigest_;        // digest of the PSC; empty: the transport code FF FF FF
    int attempts_ = kAttempts;
    bool open_ = false;
};

// The 24C64 memory card: 8 KiB of plain EEPROM, readable without any code.
struct Card24c64 {
    static constexpr std::size_t kSize = 8192;
    std::array<uint8_t, kSize> memory{};

    bool read(std::size_t address, std::size_t length, uint8_t* out) const;
    nlohmann::json toJson() const;
    static std::optional<Card24c64> fromJson(const nlohmann::json& doc);
};

}  // namespace vt::dev
