// The hand-held collector of the simulated workstation, as kept in the device
// folder document "collector":
//   port           serial port number it is reached on (1 = COM1); absent: not
//                  attached. It is found by its USB bridge ("USB Data Pick
//                  Device", document "bridges"), attached separately.
//   log            hex: the log image it holds, handed over by an upload
//   lastClock      hex: the six bytes of the last set-clock frame received
//   lastRoom       hex: the ten bytes of the last set-room frame received
//   settingFrames  set-clock and set-room frames received
//   uploads        uploads answered
//   faults         silent      answers nothing
//                  refusals    refuses that many more setting frames; "always"
//                  strayBytes  sends that many stray bytes before every answer
//                  strayPattern  hex: what they are, repeated (absent: 00 bytes)
#pragma once

#include <functional>
#include <optional>

#include "simulated/locklog/collector_emulator.h"
#include "simulated/workstation/device_folder.h"

namespace vt::dev {

class CollectorStation {
public:
    static constexpr const char* kDocument = "collector";

    explicit CollectorStation(DeviceFolder folder = DeviceFolder()) : folder_(std::move(folder)) {}

    void attach(int port) const;
    void detach() const;
    std::optional<int> port() const;

    // Throws DeviceFolderError when the document is damaged.
    CollectorState state() const;
    // Changes the state under the folder lock; written back when change returns true.
    bool update(const std::function<bool(CollectorState&)>& change) const;

    void loadLog(const std::vector<uint8_t>& image) const;
    void setFaults(const CollectorFaults& faults) const;

    static CollectorState FromJson(const nlohmann::json& doc);
    // Writes the state's fields into doc.
    static void StoreInto(nlohmann::json& doc, const CollectorState& state);

private:
    DeviceFolder folder_;
};

}  // namespace vt::dev
