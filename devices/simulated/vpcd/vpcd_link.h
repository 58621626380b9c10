// The connection of a virtual card to the virtual reader driver of pcscd (vpcd).
// Every message, both ways, is a 2-byte big-endian length and its payload. From
// the reader, a 1-byte payload is a control message (kPowerOff, kPowerOn,
// kReset, kAtr: answer with the ATR); a longer one is a command APDU, answered
// with the response APDU. The card is in the reader while it is connected.
//
// The reader is reached at an address: a path (with a '/') is a Unix socket (the
// private pcscd of scripts/pcscd-virtual offers one per slot), anything else a
// TCP port on this machine, "[host:]port" (host defaults to 127.0.0.1; a system
// pcscd's vpcd listens on 35963).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "posix/file_descriptor.h"

namespace vt::dev::vpcd {

inline constexpr uint8_t kPowerOff = 0;
inline constexpr uint8_t kPowerOn = 1;
inline constexpr uint8_t kReset = 2;
inline constexpr uint8_t kAtr = 4;

class Link {
public:
    Link() = default;
    ~Link() { close(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Connects to the reader; false (with errno set) when nothing listens there.
    bool connect(const std::string& address);
    bool connected() const { return fd_.IsOpen(); }
    // Ends the connection: to the reader, the card has left.
    void close();

    enum class Status { Message, Timeout, Closed };
    // Waits up to timeout for the next message from the reader.
    Status receive(std::vector<uint8_t>& message, std::chrono::milliseconds timeout);
    bool send(const std::vector<uint8_t>& message);

private:
    bool readExactly(uint8_t* data, std::size_t size);

    FileDescriptor fd_;
};

}  // namespace vt::dev::vpcd
