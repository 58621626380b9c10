#include "simulated/contact/simulated_contact_reader.h"

#include <algorithm>

#include "simulated/workstation/device_answer.h"

namespace vt::dev {

namespace {

bool readerAnswers(const nlohmann::json& doc, int port) {
    if (doc.value("port", 0) != port) return false;
    auto f = doc.find("faults");
    return f == doc.end() || !f->is_object() || !f->value("silent", false);
}

}  // namespace

int16_t SimulatedContactReader::withReader(int32_t handle,
                                           const std::function<int16_t(nlohmann::json&, OpenReader&)>& op) {
    auto it = open_.find(handle);
    if (it == open_.end()) return kNoAnswer;
    return DeviceAnswer<int16_t>(kNoAnswer, [&] {
        int16_t result = kNoAnswer;
        DeviceFolder().update(ContactReaderStation::kDocument, [&](nlohmann::json& doc) {
            if (!readerAnswers(doc, it->second.port)) return false;
            nlohmann::json before = doc;
            result = op(doc, it->second);
            return doc != before;
        });
        return result;
    });
}

bool SimulatedContactReader::readAllowed(nlohmann::json& doc) {
    auto f = doc.find("faults");
    if (f == doc.end() || !f->is_object()) return true;
    auto r = f->find("readsBeforeFailure");
    if (r == f->end() || !r->is_number_integer()) return true;
    int left = r->get<int>();
    if (left <= 0) return false;
    *r = left - 1;
    return true;
}

int32_t SimulatedContactReader::ic_init(int16_t portIndex, int32_t baud) {
    int port = portIndex + 1;
    if (baud != kBaud) return 0;
    for (const auto& [h, r] : open_)
        if (r.port == port) return 0;  // the port is already held
    bool there = DeviceAnswer(false, [&] {
        return DeviceFolder().read(ContactReaderStation::kDocument).value("port", 0) == port;
    });
    if (!there) return 0;
    int32_t handle = nextHandle_++;
    open_[handle] = OpenReader{port};
    return handle;
}

int16_t SimulatedContactReader::get_status(int32_t handle, int16_t* status) {
    return withReader(handle, [&](nlohmann::json& doc, OpenReader&) -> int16_t {
        if (status) *status = doc.contains("card") ? 1 : 0;
        return 0;
    });
}

int16_t SimulatedContactReader::srd_4442(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) {
    return withReader(handle, [&](nlohmann::json& doc, OpenReader&) -> int16_t {
        auto card = Sle4442::fromJson(doc.value("card", nlohmann::json()));
        if (!card) return kNoCard;
        if (address < 0 || length < 0) return kBadAddress;
        if (!readAllowed(doc)) return kCardFailed;
        return card->read(static_cast<std::size_t>(address), static_cast<std::size_t>(length), buffer) ? 0 : kBadAddress;
    });
}

int16_t SimulatedContactReader::swr_4442(int32_t handle, int16_t address, int16_t length, const uint8_t* buffer) {
    return withReader(handle, [&](nlohmann::json& doc, OpenReader& reader) -> int16_t {
        auto card = Sle4442::fromJson(doc.value("card", nlohmann::json()));
        if (!card) return kNoCard;
        if (address < 0 || length < 0) return kBadAddress;
        auto f = doc.find("faults");
        if (f != doc.end() && f->is_object() && f->value("writesFail", false)) return kCardFailed;
        card->resumePowered(reader.pscAcceptedOn == doc.value("insertion", 0));
        if (!card->openForWriting()) return kCardRefused;
        if (static_cast<std::size_t>(address) + static_cast<std::size_t>(length) > Sle4442::kMainSize) return kBadAddress;
        bool taken = card->update(static_cast<std::size_t>(address),
                                  {buffer, static_cast<std::size_t>(length)});
        doc["card"] = card->toJson();
        return taken ? 0 : kCardRefused;
    });
}

int16_t SimulatedContactReader::csc_4442(int32_t handle, int16_t length, const uint8_t* psc) {
    return withReader(handle, [&](nlohmann::json& doc, OpenReader& reader) -> int16_t {
        auto card = Sle4442::fromJson(doc.value("card", nlohmann::json()));
        if (!card) return kNoCard;
        if (length != 3) return kBadAddress;
        Sle4442::Psc code{psc[0], psc[1], psc[2]};
        bool accepted = card->presentPsc(code);
        reader.pscAcceptedOn = accepted ? doc.value("insertion", 0) : -1;
        doc["card"] = card->toJson();
        return accepted ? 0 : kCardRefused;
    });
}

int16_t SimulatedContactReader::dv_beep(int32_t handle, int16_t) {
    return withReader(handle, [](nlohmann::json& doc, OpenReader&) -> int16_t {
        doc["beeps"] = doc.value("beeps", 0) + 1;
        return 0;
    });
}

int16_t SimulatedContactReader::ic_exit(int32_t handle) { return open_.erase(handle) ? 0 : kNoAnswer; }

int16_t SimulatedContactReader::chk_24c64(int32_t handle) {
    return withReader(handle, [](nlohmann::json& doc, OpenReader&) -> int16_t {
        return Card24c64::fromJson(doc.value("card", nlohmann::json())) ? 0 : kNoCard;
    });
}

int16_t SimulatedContactReader::srd_24c64(int32_t handle, int16_t address, int16_t length, uint8_t* buffer) {
    return withReader(handle, [&](nlohmann::json& doc, OpenReader&) -> int16_t {
        auto card = Card24c64::fromJson(doc.value("card", nlohmann::json()));
        if (!card) return kNoCard;
        if (address < 0 || length < 0) return kBadAddress;
        if (!readAllowed(doc)) return kCardFailed;
        return card->read(static_cast<std::size_t>(address), static_cast<std::size_t>(length), buffer) ? 0 : kBadAddress;
    });
}

}  // namespace vt::dev
