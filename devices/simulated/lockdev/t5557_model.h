// The T5557 low-frequency read/write chip: page 0 of eight 32-bit blocks (block 0
// the configuration, blocks 1 to 7 data), each with a lock bit, and password mode.
//
// The rules the chip enforces:
//  - in password mode the chip answers a block command only when it carries the
//    card's password; without password mode the password sent is ignored;
//  - a locked block can no longer be written.
//
// The model keeps the card's password in a register of its own rather than in
// block 7, as the cards of this lock system are configured: blocks 1 to 7 all
// carry data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vt::dev {

class T5557 {
public:
    static constexpr int kBlocks = 8;
    using Block = std::array<uint8_t, 4>;
    using Password = std::array<uint8_t, 4>;

    // A card as it leaves the factory: all blocks zero, no password mode.
    T5557() = default;

    bool readBlock(int block, const Password& password, Block& out) const;
    bool writeBlock(int block, const Password& password, const Block& data, bool lock);

    // Card preparation (the card maker's job, no chip rule involved).
    void setPasswordMode(const Password& password);
    void setBlock(int block, const Block& data) { blocks_.at(static_cast<std::size_t>(block)) = data; }

    const Block& block(int b) const { return blocks_.at(static_cast<std::size_t>(b)); }
    bool passwordMode() const { return passwordMode_; }
    bool locked(int b) const { return lockBits_ >> b & 1u; }
    // Whether a command carrying this password is answered.
    bool answers(const Password& password) const;

    nlohmann::json toJson() const;
    static std::optional<T5557> fromJson(const nlohmann::json& doc);

private:

    std::array<Block, kBlocks> blocks_{};
    uint8_t lockBits_ = 0;
    bool passwordMode_ = false;
    std::string passwordDigest_;  // the password, as a digest only
};

}  // namespace vt::dev
