#include "simulated/contact/contact_reader_station.h"

namespace vt::dev {

std::optional<ContactCard> ContactReaderStation::cardFromJson(const nlohmann::json& doc) {
    if (auto c = Sle4442::fromJson(doc)) return ContactCard{*c};
    if (auto c = Card24c64::fromJson(doc)) return ContactCard{*c};
    return std::nullopt;
}

nlohmann::json ContactReaderStation::cardToJson(const ContactCard& card) {
    return std::visit([](const auto& c) { return c.toJson(); }, card);
}

void ContactReaderStation::attach(int port) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        doc["port"] = port;
        return true;
    });
}

void ContactReaderStation::detach() const {
    folder_.update(kDocument, [](nlohmann::json& doc) { return doc.erase("port") > 0; });
}

std::optional<int> ContactReaderStation::port() const {
    auto doc = folder_.read(kDocument);
    if (auto p = doc.find("port"); p != doc.end() && p->is_number_integer()) return p->get<int>();
    return std::nullopt;
}

void ContactReaderStation::insert(const ContactCard& card) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        doc["card"] = cardToJson(card);
        doc["insertion"] = doc.value("insertion", 0) + 1;
        return true;
    });
}

void ContactReaderStation::removeCard() const {
    folder_.update(kDocument, [](nlohmann::json& doc) {
        doc["insertion"] = doc.value("insertion", 0) + 1;
        doc.erase("card");
        return true;
    });
}

std::optional<ContactCard> ContactReaderStation::card() const {
    auto doc = folder_.read(kDocument);
    if (auto c = doc.find("card"); c != doc.end()) return cardFromJson(*c);
    return std::nullopt;
}

std::optional<Sle4442> ContactReaderStation::sle4442() const {
    auto c = card();
    if (c && std::holds_alternative<Sle4442>(*c)) return std::get<Sle4442>(*c);
    return std::nullopt;
}

int ContactReaderStation::beeps() const { return folder_.read(kDocument).value("beeps", 0); }

void ContactReaderStation::setFaults(const ContactReaderFaults& faults) const {
    folder_.update(kDocument, [&](nlohmann::json& doc) {
        nlohmann::json f = nlohmann::json::object();
        if (faults.silent) f["silent"] = true;
        if (faults.readsBeforeFailure) f["readsBeforeFailure"] = *faults.readsBeforeFailure;
        if (faults.writesFail) f["writesFail"] = true;
        doc["faults"] = f;
        return true;
    });
}

ContactReaderFaults ContactReaderStation::faults() const {
    auto doc = folder_.read(kDocument);
    ContactReaderFaults f;
    auto it = doc.find("faults");
    if (it == doc.end() || !it->is_object()) return f;
    f.silent = it->value("silent", false);
    if (auto r = it->find("readsBeforeFailure"); r != it->end() && r->is_number_integer()) f.readsBeforeFailure = r->get<int>();
    f.writesFail = it->value("writesFail", false);
    return f;
}

}  // namespace vt::dev
