#include "simulated/lockdev/simulated_lock_device.h"

#include <cstring>

#include "simulated/workstation/device_answer.h"

namespace vt::dev {

namespace {

bool encoderAnswers(const nlohmann::json& doc, int port) {
    if (doc.value("port", 0) != port) return false;
    auto f = doc.find("faults");
    return f == doc.end() || !f->is_object() || !f->value("silent", false);
}

nlohmann::json* faultsOf(nlohmann::json& doc) {
    auto f = doc.find("faults");
    return f != doc.end() && f->is_object() ? &*f : nullptr;
}

}  // namespace

int16_t SimulatedLockDevice::withEncoder(std::optional<int> port, int16_t silentResult,
                                         const std::function<int16_t(nlohmann::json&)>& op) {
    if (!port) return silentResult;
    return DeviceAnswer<int16_t>(silentResult, [&] {
        int16_t result = silentResult;
        DeviceFolder().update(TemicEncoderStation::kDocument, [&](nlohmann::json& doc) {
            if (!encoderAnswers(doc, *port)) return false;
            nlohmann::json before = doc;
            result = op(doc);
            return doc != before;
        });
        return result;
    });
}

int16_t SimulatedLockDevice::InitCommDev(int16_t portIndex) {
    int port = portIndex + 1;
    if (commPort_) return kPortInUse;
    bool busy = DeviceAnswer(false, [&] {
        auto doc = DeviceFolder().read(TemicEncoderStation::kDocument);
        auto f = doc.find("faults");
        return doc.value("port", 0) == port && f != doc.end() && f->is_object() && f->value("portBusy", false);
    });
    if (busy) return kPortInUse;
    commPort_ = port;
    return 0;
}

int16_t SimulatedLockDevice::T57_GetRdVer(uint8_t* version) {
    return withEncoder(commPort_, kNoDevice, [&](nlohmann::json&) -> int16_t {
        static constexpr char kVersion[16] = "T5557 RD V2.1";
        if (version) std::memcpy(version, kVersion, sizeof kVersion);
        return 1;
    });
}

int16_t SimulatedLockDevice::Command57(int16_t page, int16_t, const uint8_t* password, int16_t lockBit, int16_t mode,
                                       int16_t block, uint8_t* data) {
    return withEncoder(commPort_, kCmdNoEncoder, [&](nlohmann::json& doc) -> int16_t {
        if (page != 0 || block < 0 || block >= T5557::kBlocks || (mode != kCommand57Read && mode != kCommand57Write))
            return kCmdBadArgs;
        auto card = T5557::fromJson(doc.value("card", nlohmann::json()));
        if (!card) return kCmdNoCard;
        T5557::Password pw{};
        std::memcpy(pw.data(), password, pw.size());
        T5557::Block bytes{};
        if (mode == kCommand57Read) {
            if (!card->readBlock(block, pw, bytes)) return kCmdNoCard;
            std::memcpy(data, bytes.data(), bytes.size());
            return 0;
        }
        std::memcpy(bytes.data(), data, bytes.size());
        if (nlohmann::json* f = faultsOf(doc)) {
            if (auto w = f->find("writesBeforeFailure"); w != f->end() && w->is_number_integer()) {
                if (w->get<int>() <= 0) return kCmdNotWritten;
                *w = w->get<int>() - 1;
            }
            if (auto w = f->find("weakWrite"); w != f->end() && w->is_object() && w->value("block", -1) == block) {
                bytes[0] ^= 0x01;
                f->erase("weakWrite");
            }
        }
        if (!card->writeBlock(block, pw, bytes, lockBit != 0)) return kCmdNotWritten;
        doc["card"] = card->toJson();
        return 0;
    });
}

int16_t SimulatedLockDevice::CloseCommDev(int16_t) {
    commPort_.reset();
    return 0;
}

int16_t SimulatedLockDevice::AT88RF256_12_Beep(int16_t kind) {
    auto port = commPort_ ? commPort_ : at88Port_;
    return withEncoder(port, 0, [&](nlohmann::json& doc) -> int16_t {
        nlohmann::json& beeps = doc["beeps"];
        if (!beeps.is_object()) beeps = nlohmann::json::object();
        const char* which = kind == kBeepLong ? "long" : "short";
        beeps[which] = beeps.value(which, 0) + 1;
        return 0;
    });
}

int16_t SimulatedLockDevice::M1_OpenCommPort(int16_t port) {
    m1Port_ = port;
    return 0;
}

int16_t SimulatedLockDevice::M1_WrA1208EEP(uint8_t device, uint8_t address, int16_t length, const uint8_t* data) {
    if (!m1Port_) return kNoDevice;
    return DeviceAnswer<int16_t>(kNoDevice, [&] { return writeEeprom(device, address, length, data); });
}

int16_t SimulatedLockDevice::writeEeprom(uint8_t device, uint8_t address, int16_t length, const uint8_t* data) {
    int16_t result = kNoDevice;
    DeviceFolder().update(M1EepromStation::kDocument, [&](nlohmann::json& doc) {
        if (doc.value("port", 0) != *m1Port_) return false;
        auto eeprom = M1Eeprom::fromJson(doc.value("eeprom", nlohmann::json()));
        if (!eeprom) return false;
        doc["writes"] = doc.value("writes", 0) + 1;
        result = kEepromNoAnswer;
        if (nlohmann::json* f = faultsOf(doc)) {
            auto s = f->find("stopAt");
            if (s != f->end() && s->is_object()) {
                int stopAt = s->value("device", 0) * 256 + s->value("address", 0);
                if (device * 256 + address >= stopAt) return true;
            }
        }
        if (length < 1 || !eeprom->write(device, address, {data, static_cast<std::size_t>(length)})) return true;
        doc["eeprom"] = eeprom->toJson();
        result = 1;
        return true;
    });
    return result;
}

int16_t SimulatedLockDevice::M1_CloseCommPort() {
    m1Port_.reset();
    return 0;
}

}  // namespace vt::dev
