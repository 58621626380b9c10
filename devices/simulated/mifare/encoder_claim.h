// Which program holds the simulated Mifare encoder, from RC500_232_init to
// RC500_232_exit, as a serial port is held: an exclusive lock on the file
// "mifare.session" in the device folder, which also names the holder's process.
// It is kept out of the encoder's document so that opening and closing a card
// session rewrites nothing there, and the kernel drops the lock when the holder
// ends, however it ends. The claim is the process's, as it was when the
// document named the holder's process: a second reader of the same process
// shares it (also one of another copy of this code in the process, which finds
// its own process's number in the file), and the lock goes when the last reader
// of the copy that took it lets go. In the in-memory
// folder the claim is a count of this process.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "simulated/workstation/device_folder.h"

namespace vt::dev {

class MifareEncoderClaim {
public:
    // The claim, or nullptr when another reader holds the encoder. Throws
    // DeviceFolderError when the claim file cannot be opened or locked.
    static std::unique_ptr<MifareEncoderClaim> Take(const DeviceFolder& folder);
    // Releases the claim.
    ~MifareEncoderClaim();
    MifareEncoderClaim(const MifareEncoderClaim&) = delete;
    MifareEncoderClaim& operator=(const MifareEncoderClaim&) = delete;

private:
    explicit MifareEncoderClaim(std::string key) : key_(std::move(key)) {}
    std::string key_;  // the claimed folder
};

// The process that holds the encoder now (0 when its number cannot be read);
// nothing when no reader holds it. Takes no lock.
std::optional<long> MifareEncoderHolder(const DeviceFolder& folder);

}  // namespace vt::dev
