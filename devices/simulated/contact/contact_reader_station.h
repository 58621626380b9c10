// The contact card reader of the simulated workstation, as kept in the device
// folder document "contact_reader":
//   port        COM number the reader is attached to (1 = COM1); absent: no reader
//   card        the card in the reader (an SLE4442 or a 24C64), absent: none
//   insertion   counts the cards put into the reader, so an open reader notices
//               when its card was swapped
//   beeps       how many times the reader beeped
//   faults      silent          the reader does not answer get_status
//               readsBeforeFailure  that many more card reads succeed, then every
//                                   read fails (absent: no such fault)
//               writesFail      every card write fails, nothing is written
// Tests, vtsim and the simulated reader library all go through this class.
#pragma once

#include <optional>
#include <variant>

#include "simulated/contact/sle4442_model.h"
#include "simulated/workstation/device_folder.h"

namespace vt::dev {

struct ContactReaderFaults {
    bool silent = false;
    std::optional<int> readsBeforeFailure;
    bool writesFail = false;
};

using ContactCard = std::variant<Sle4442, Card24c64>;

class ContactReaderStation {
public:
    static constexpr const char* kDocument = "contact_reader";

    explicit ContactReaderStation(DeviceFolder folder = DeviceFolder()) : folder_(std::move(folder)) {}

    void attach(int port) const;
    void detach() const;
    std::optional<int> port() const;

    void insert(const ContactCard& card) const;
    void removeCard() const;
    // The card in the reader; nullopt when there is none (or its record is damaged).
    std::optional<ContactCard> card() const;
    std::optional<Sle4442> sle4442() const;

    int beeps() const;

    void setFaults(const ContactReaderFaults& faults) const;
    ContactReaderFaults faults() const;

    const DeviceFolder& folder() const { return folder_; }

    // Conversions shared with the simulated reader library.
    static std::optional<ContactCard> cardFromJson(const nlohmann::json& doc);
    static nlohmann::json cardToJson(const ContactCard& card);

private:
    DeviceFolder folder_;
};

}  // namespace vt::dev
