// A Mifare Classic 1K chip: 16 sectors of 4 blocks of 16 bytes, the read-only
// manufacturer block with UID and BCC, a sector trailer closing every sector
// (key A, access bits with their general purpose byte, key B), and the card's
// side of the protocol: wake-up, anticollision, select, authentication per
// sector and block reads and writes checked against the access conditions.
//
// The model knows the chip, not its users: it enforces the access conditions
// stored in each trailer, whatever they are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "interfaces/mifare_format.h"

namespace vt::dev {

// The access condition (C1 C2 C3 as a 3-bit number, C1 the most significant) of
// each block of a sector, decoded from access bytes 6..8; nullopt when the
// inverted copies do not match (such a sector is blocked for good).
std::optional<std::array<uint8_t, 4>> DecodeAccessConditions(const uint8_t* accessBytes);
// The three access bytes for the given conditions.
std::array<uint8_t, 3> EncodeAccessConditions(const std::array<uint8_t, 4>& conditions);

class MifareClassic1K {
public:
    // Protocol state of the card, as the ISO 14443-3 state machine and the
    // crypto unit see it.
    enum class State { Idle, Halt, Ready, Active, Authenticated };
    struct Protocol {
        State state = State::Idle;  // power-on state
        int sector = -1;            // authenticated sector
        MifareKeyType key = MifareKeyType::A;
    };

    // A card as it leaves the factory: every trailer in the transport
    // configuration, every data block zero.
    static MifareClassic1K Factory(const MifareUid& uid);
    // A card with the given memory (as stored in the device folder).
    static MifareClassic1K FromMemory(const MifareMemory& memory);

    MifareUid uid() const;
    // The whole memory including the keys: what the device folder stores.
    const MifareMemory& memory() const { return mem_; }
    // Changes memory directly, bypassing every access rule (a card factory or a
    // test fixture, never a reader).
    MifareBlock& rawBlock(int block) { return mem_.at(static_cast<std::size_t>(block)); }

    const Protocol& protocol() const { return proto_; }
    void setProtocol(const Protocol& p) { proto_ = p; }

    // REQA (all = false: only idle cards answer) or WUPA (all = true: halted
    // cards answer too). The card becomes ready.
    bool wakeUp(bool all);
    // Cascade level 1 anticollision of a ready card: its UID.
    std::optional<MifareUid> anticollision() const;
    // Selects the ready card with this UID.
    bool select(const MifareUid& uid);
    // Three-pass authentication of a sector. Failing leaves the card idle: it
    // must be woken and selected again.
    bool authenticate(MifareKeyType key, int sector, const MifareKey& value);
    // Reads a block of the authenticated sector. Key A always reads as zeros; key
    // B and the access bytes read as zeros where the conditions hide them.
    // A refused access leaves the card idle.
    bool read(int block, MifareBlock& out);
    // Writes a block of the authenticated sector. Block 0 is never writable. A
    // trailer write changes only the parts the conditions let this key write;
    // it is refused when they let it write none. A refused access leaves the card idle.
    bool write(int block, const MifareBlock& data);
    // A write cut off by the card leaving the field (or the field failing) while
    // the block is programmed: checked like write, then only the first
    // bytesProgrammed bytes of the block take their new value, the rest keep the
    // old, and the card loses its state. Answers whether the write was accepted.
    bool tornWrite(int block, const MifareBlock& data, int bytesProgrammed);
    void halt();
    // Field off or reset: the card loses its state.
    void powerOff() { proto_ = Protocol{}; }

private:
    enum class Right { Never, KeyA, KeyB, Both };
    bool allowed(Right right) const;
    bool keyBReadable(int sector) const;
    std::optional<std::array<uint8_t, 4>> conditions(int sector) const;
    bool accessible(int block) const;
    void refuse() { proto_ = Protocol{}; }
    // write, with only the first bytes of the block programmed.
    bool program(int block, const MifareBlock& data, int bytes);

    MifareMemory mem_{};
    Protocol proto_;
};

}  // namespace vt::dev
