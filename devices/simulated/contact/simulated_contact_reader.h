// The contact reader library over the simulated workstation: the reader and its
// card live in the device folder (ContactReaderStation); what only the open
// reader knows (which port it holds, whether the card accepted the PSC since it
// was powered) lives here, per handle.
#pragma once

#include <functional>
#include <map>

#include "interfaces/contact_reader_library.h"
#include "simulated/contact/contact_reader_station.h"

namespace vt::dev {

class SimulatedContactReader : public ContactReaderLibrary {
public:
    // Non-zero results of the simulated reader.
    enum : int16_t {
        kNoAnswer = 1,     // unknown handle, reader gone or silent
        kNoCard = 2,       // no card, or not the card type the operation needs
        kBadAddress = 3,   // outside the card's memory, or a PSC of the wrong length
        kCardRefused = 4,  // PSC wrong, card locked, write refused or a byte protected
        kCardFailed = 5,   // the card did not answer the read or write
    };
    static constexpr int32_t kBaud = 9600;  // the only speed the reader talks at

    int32_t ic_init(int16_t portIndex, int32_t baud) override;
    int16_t get_status(int32_t handle, int16_t* status) override;
    int16_t srd_4442(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) override;
    int16_t swr_4442(int32_t handle, int16_t address, int16_t length, const uint8_t* buffer) override;
    int16_t csc_4442(int32_t handle, int16_t length, const uint8_t* psc) override;
    int16_t dv_beep(int32_t handle, int16_t time) override;
    int16_t ic_exit(int32_t handle) override;
    int16_t chk_24c64(int32_t handle) override;
    int16_t srd_24c64(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) override;

    // How many readers this process holds open (tests check that none leaks).
    std::size_t openReaders() const { return open_.size(); }

private:
    struct OpenReader {
        int port;                 // COM number
        int pscAcceptedOn = -1;   // insertion number of the card that accepted the PSC
    };
    // Runs op on the reader's document when handle is open and its reader answers.
    int16_t withReader(int32_t handle, const std::function<int16_t(nlohmann::json&, OpenReader&)>& op);
    // One card read: honours the armed read fault.
    static bool readAllowed(nlohmann::json& doc);

    std::map<int32_t, OpenReader> open_;
    int32_t nextHandle_ = 0x4C01;
};

}  // namespace vt::dev
