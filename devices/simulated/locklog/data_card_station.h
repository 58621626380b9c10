// The data cards of the simulated workstation that the lock device library reads:
// an AT88RF256 data card on the TEMIC encoder and a Mifare data card on the
// Mifare encoder, each holding the image of a lock's log (lock_log_image.h). Kept
// in the device folder document "data_cards":
//   {"at88rf256": "<hex image>", "mifare": "<hex image>"}
// A card is read only when its encoder answers on the port the library opened
// (documents "temic_encoder" and "mifare"). The 24C64 data card goes into the
// contact reader instead (simulated/contact/contact_reader_station.h).
#pragma once

#include <optional>
#include <vector>

#include "simulated/workstation/device_folder.h"

namespace vt::dev {

enum class DataCardSlot { At88rf256, Mifare };

class DataCardStation {
public:
    static constexpr const char* kDocument = "data_cards";

    explicit DataCardStation(DeviceFolder folder = DeviceFolder()) : folder_(std::move(folder)) {}

    void put(DataCardSlot slot, const std::vector<uint8_t>& image) const;
    void remove(DataCardSlot slot) const;
    // The image on the card; nothing when no card lies there. Throws
    // DeviceFolderError when the document is damaged.
    std::optional<std::vector<uint8_t>> image(DataCardSlot slot) const;

private:
    DeviceFolder folder_;
};

}  // namespace vt::dev
