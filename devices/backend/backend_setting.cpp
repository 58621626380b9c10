#include "backend/backend_setting.h"

#include <algorithm>
#include <cstdlib>

#include "ini/ini_file.h"
#include "hardware/pcsc/reader_for_port.h"

namespace vt::dev {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::optional<BackendKind> parseKind(const std::string& value) {
    std::string v = lowered(value);
    if (v == "hardware") return BackendKind::Hardware;
    if (v == "simulated") return BackendKind::Simulated;
    return std::nullopt;
}

BackendChoice choiceOf(const std::string& value, std::string origin) {
    BackendChoice c{parseKind(value), std::move(origin), {}};
    if (!c.kind)
        c.error = c.origin + " is \"" + value + "\", which is no device backend (hardware or simulated): no device answers";
    return c;
}

const char* envValue(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// What the hardware backend reaches each technology through: keep in step with
// the table of real_backend.cpp.
// What the hardware backend reaches each technology through; the PC/SC readers
// are named as pcscd lists them at the moment.
std::string HardwareReaders() {
    return "Mifare, SLE4442 and 24C64 cards: PC/SC readers (" + pcsc::DescribeReaderPorts() +
           "); touch-memory keys: the kernel's 1-Wire bus; T5557, AT88RF256 and the lock device's EEPROM: "
           "no reader; the hand-held collector: its serial port; USB bridges: sysfs";
}

}  // namespace

BackendChoice ReadBackendChoice() {
    const char* env = envValue(kBackendVariable);
    return ReadBackendChoice(env ? env : "", DevicesFile());
}

BackendChoice ReadBackendChoice(const std::string& variable, const std::filesystem::path& devicesFile) {
    if (!variable.empty()) return choiceOf(variable, kBackendVariable);
    const ini::IniReading devices(devicesFile);
    const std::string origin = "the devices file " + devicesFile.string();
    switch (devices.state()) {
        case ini::FileState::Read: break;
        case ini::FileState::Missing: return {BackendKind::Hardware, "the default", {}};
        default:
            return {std::nullopt, origin,
                    origin + ": " + std::string(ini::describe(devices.state())) + ", so no device answers"};
    }
    if (!devices.text().problem().empty())
        return {std::nullopt, origin, origin + ": " + devices.text().problem() + ", so no device answers"};
    if (devices.hasKey("Devices", "Backend"))
        return choiceOf(devices.readString("Devices", "Backend", "", 64), "[Devices] Backend in " + devicesFile.string());
    return {BackendKind::Hardware, "the default", {}};
}

const char* BackendName(BackendKind kind) { return kind == BackendKind::Simulated ? "simulated" : "hardware"; }

std::filesystem::path DeviceFolderSetting() {
    if (const char* dir = envValue("VANTREL_DEVICE_DIR")) return dir;
    if (const char* state = envValue("XDG_STATE_HOME")) return std::filesystem::path(state) / "vantrel" / "workstation";
    const char* home = envValue("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".local" / "state" / "vantrel" / "workstation";
}

bool InMemoryDeviceFolder() { return DeviceFolderSetting() == kInMemoryDeviceFolder; }

std::string DescribeBackend(const BackendChoice& choice) {
    if (!choice.kind) return "device backend: none (" + choice.error + ")";
    std::string from = " (" + choice.origin + ")";
    if (*choice.kind == BackendKind::Simulated) {
        std::string where = InMemoryDeviceFolder() ? std::string("kept in this process's memory")
                                                   : "device folder " + DeviceFolderSetting().string();
        return "device backend: simulated workstation" + from + ", " + where +
               "; its cards exist only in the simulation";
    }
    return "device backend: hardware" + from + "; " + HardwareReaders();
}

}  // namespace vt::dev
