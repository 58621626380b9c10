// Which program holds the simulated Mifare encoder, from RC500_232_init to
// RC500_232_exit, as a serial port is held: an exclusive lock on the file
// "mifare.session" in the device folder, which also names the holder's process.
// It is kept out of the encoder's document so that opening and closing a card
// session rewrites nothing there, and the kernel drops the lock when the holder
// ends, however it ends. The lock belongs to one open file, so a second reader
// in the same process finds the encoder taken too. In the in-memory folder the
// claim is a flag of this process.
#pragma once

#include <memory>
#include <optional>

#include "workstation/device_folder.h"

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
    explicit MifareEncoderClaim(int fd) : fd_(fd) {}
    int fd_;  // the locked claim file; -1 for the in-memory folder's claim
};

// The process that holds the encoder now (0 when its number cannot be read);
// nothing when no reader holds it. Takes no lock.
std::optional<long> MifareEncoderHolder(const DeviceFolder& folder);

}  // namespace vt::dev
