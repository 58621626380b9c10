#include "simulated/lockdev/lock_device_station.h"

namespace vt::dev {
namespace {

std::optional<int> portOf(const nlohmann::json& doc) {
    if (auto p = doc.find("port"); p != doc.end() && p->is_number_integer()) return p->get<int>();
    return std::nullopt;
}

}  // namespace

void TemicEncoderStation::attach(int port) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        doc["port"] = port;
        return true;
    });
}

void TemicEncoderStation::detach() const {
    folder_.update(kDocument, [](nlohmann::json& doc) { return doc.erase("port") > 0; });
}

std::optional<int> TemicEncoderStation::port() const { return portOf(folder_.read(kDocument)); }

void TemicEncoderStation::put(const T5557& card) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        doc["card"] = card.toJson();
        return true;
    });
}

void TemicEncoderStation::removeCard() const {
    folder_.update(kDocument, [](nlohmann::json& doc) { return doc.erase("card") > 0; });
}

std::optional<T5557> TemicEncoderStation::card() const {
    auto doc = folder_.read(kDocument);
    if (auto c = doc.find("card"); c != doc.end()) return T5557::fromJson(*c);
    return std::nullopt;
}

Beeps TemicEncoderStation::beeps() const {
    auto doc = folder_.read(kDocument);
    auto b = doc.value("beeps", nlohmann::json::object());
    return Beeps{b.value("short", 0), b.value("long", 0)};
}

void TemicEncoderStation::setFaults(const TemicEncoderFaults& faults) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        nlohmann::json f = nlohmann::json::object();
        if (faults.silent) f["silent"] = true;
        if (faults.portBusy) f["portBusy"] = true;
        if (faults.writesBeforeFailure) f["writesBeforeFailure"] = *faults.writesBeforeFailure;
        if (faults.weakWriteBlock) f["weakWrite"] = {{"block", *faults.weakWriteBlock}};
        doc["faults"] = f;
        return true;
    });
}

TemicEncoderFaults TemicEncoderStation::faults() const {
    auto doc = folder_.read(kDocument);
    TemicEncoderFaults f;
    auto it = doc.find("faults");
    if (it == doc.end() || !it->is_object()) return f;
    f.silent = it->value("silent", false);
    f.portBusy = it->value("portBusy", false);
    if (auto w = it->find("writesBeforeFailure"); w != it->end() && w->is_number_integer()) f.writesBeforeFailure = w->get<int>();
    if (auto w = it->find("weakWrite"); w != it->end() && w->is_object() && w->contains("block"))
        f.weakWriteBlock = w->value("block", 0);
    return f;
}

void M1EepromStation::attach(int port, const M1Eeprom& eeprom) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        doc["port"] = port;
        doc["eeprom"] = eeprom.toJson();
        return true;
    });
}

void M1EepromStation::detach() const {
    folder_.update(kDocument, [](nlohmann::json& doc) { return doc.erase("port") > 0; });
}

std::optional<int> M1EepromStation::port() const { return portOf(folder_.read(kDocument)); }

std::optional<M1Eeprom> M1EepromStation::eeprom() const {
    auto doc = folder_.read(kDocument);
    if (auto e = doc.find("eeprom"); e != doc.end()) return M1Eeprom::fromJson(*e);
    return std::nullopt;
}

int M1EepromStation::writeAttempts() const { return folder_.read(kDocument).value("writes", 0); }

void M1EepromStation::setStop(std::optional<EepromStop> stop) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        if (stop)
            doc["faults"] = {{"stopAt", {{"device", stop->device}, {"address", stop->address}}}};
        else
            doc.erase("faults");
        return true;
    });
}

std::optional<EepromStop> M1EepromStation::stop() const {
    auto doc = folder_.read(kDocument);
    auto f = doc.find("faults");
    if (f == doc.end() || !f->is_object()) return std::nullopt;
    auto s = f->find("stopAt");
    if (s == f->end() || !s->is_object()) return std::nullopt;
    return EepromStop{static_cast<uint8_t>(s->value("device", 0)), static_cast<uint8_t>(s->value("address", 0))};
}

}  // namespace vt::dev
