// One client of Portello's JSON API for portello-load --api: libcurl over HTTPS
// with its connection kept alive from request to request, so that a measured
// request pays neither a TCP nor a TLS handshake (the first request, made before
// the measurement, does).
#pragma once

#include <filesystem>
#include <string>

typedef void CURL;

namespace portello::load {

class TApiClient {
public:
    // base: "https://127.0.0.1:PORT"; certificate: the server's, trusted alone.
    TApiClient(std::string base, std::filesystem::path certificate, std::string token);
    ~TApiClient();
    TApiClient(const TApiClient&) = delete;
    TApiClient& operator=(const TApiClient&) = delete;

    // The status of one request (0 when no answer came); idempotencyKey empty: none.
    long Send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& idempotencyKey = "");
    // Connections opened so far (1 when every request used the kept one).
    long ConnectionsOpened() const { return connections_; }

private:
    std::string base_, certificate_, authorization_;
    CURL* curl_;
    std::string answer_;
    long connections_ = 0;
};

}  // namespace portello::load
