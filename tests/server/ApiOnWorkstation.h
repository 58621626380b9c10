// The fixture of the JSON API's tests: Portello's core on the simulated
// workstation (PortelloOnWorkstation), its HTTP listener started with a test
// certificate over HTTPS on 127.0.0.1, and tokens of each role in its program
// folder; requests go through a libcurl client that keeps its connection.
#pragma once

#include <nlohmann/json.hpp>

#include "HttpsClient.h"
#include "PortelloOnWorkstation.h"
#include "settings/ApiTokensUnit.h"

namespace portello::test {

class ApiOnWorkstation : public PortelloOnWorkstation {
protected:
    void SetUp() override {
        PortelloOnWorkstation::SetUp();
        MakeTestCertificate(folder_ / "desk.crt", folder_ / "desk.key");
        TApiTokenFile tokens(program_ / "ApiTokens.txt");
        deskToken_ = tokens.Add("desk-1", TApiRole::Desk, "2008-03-15T14:00:00");
        pmsToken_ = tokens.Add("pms", TApiRole::Pms, "2008-03-15T14:00:00");
        readToken_ = tokens.Add("reports", TApiRole::Read, "2008-03-15T14:00:00");
    }

    // The core and its HTTPS listener on a free port of 127.0.0.1.
    void StartApi(const TAllowedClients& allowed = {}) {
        StartWithPreparedCard();
        THttpApiSettings settings;
        settings.Address = "127.0.0.1";
        settings.Certificate = folder_ / "desk.crt";
        settings.PrivateKey = folder_ / "desk.key";
        ASSERT_TRUE(core_->HttpApi.Start(settings, allowed)) << core_->HttpApi.LastError();
        client_ = std::make_unique<THttpsClient>("https://127.0.0.1:" + std::to_string(core_->HttpApi.Port()),
                                                 folder_ / "desk.crt");
    }
    void StopApi() {
        client_.reset();
        core_.reset();
    }

    THttpAnswer Call(const std::string& method, const std::string& path, const std::string& token,
                     const std::string& body = "", std::vector<std::string> headers = {}) {
        if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
        bool typed = std::any_of(headers.begin(), headers.end(),
                                 [](const std::string& h) { return h.starts_with("Content-Type:"); });
        if (!body.empty() && !typed) headers.push_back("Content-Type: application/json");
        return client_->Send(method, path, body, headers);
    }
    // The stay of PortelloOnWorkstation::Stay() as a JSON body.
    static std::string StayJson(bool withGuest = true) {
        nlohmann::json body = {{"RegisterId", "REG-0001"}, {"BuildingCode", "00"}, {"FloorCode", "03"},
                               {"RoomNo", "08"}, {"CheckInTime", "2008-03-15T14:00:00"},
                               {"CheckOutTime", "2008-03-17T12:00:00"}};
        if (withGuest) body["GuestName"] = "张三";
        return body.dump();
    }
    static std::string ProblemType(const THttpAnswer& answer) {
        auto body = nlohmann::json::parse(answer.Body, nullptr, false);
        return body.is_object() && body.contains("type") ? body["type"].get<std::string>() : "";
    }

    std::string deskToken_, pmsToken_, readToken_;
    std::unique_ptr<THttpsClient> client_;
};

}  // namespace portello::test
