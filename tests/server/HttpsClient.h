// An HTTP(S) client for the tests of Portello's JSON API and front-desk page:
// libcurl with one connection kept alive between requests, the server's
// certificate trusted from a file, and the answer's status, headers and body.
// Also the test certificate itself, made with openssl for 127.0.0.1.
#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "process/run_program.h"

namespace portello::test {

struct THttpAnswer {
    CURLcode Error = CURLE_OK;  // not CURLE_OK: no answer (the status is 0)
    long Status = 0;
    std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case
    std::string Body;

    std::optional<std::string> Header(const std::string& name) const {
        for (const auto& [key, value] : Headers)
            if (key == name) return value;
        return std::nullopt;
    }
};

class THttpsClient {
public:
    // base: "https://127.0.0.1:PORT"; certificate: the server's, trusted alone.
    THttpsClient(std::string base, std::filesystem::path certificate = {})
        : base_(std::move(base)), certificate_(std::move(certificate)), curl_(curl_easy_init()) {
        if (!curl_) throw std::runtime_error("curl_easy_init failed");
    }
    ~THttpsClient() { curl_easy_cleanup(curl_); }
    THttpsClient(const THttpsClient&) = delete;
    THttpsClient& operator=(const THttpsClient&) = delete;

    THttpAnswer Send(const std::string& method, const std::string& path, const std::string& body = "",
                     std::vector<std::string> headers = {}, long timeoutMs = 30000) {
        THttpAnswer answer;
        curl_easy_reset(curl_);
        std::string url = base_ + path;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!body.empty() || method == "POST") {
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        }
        if (!certificate_.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, certificate_.c_str());
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_slist* list = nullptr;
        headers.push_back("Expect:");  // no 100-continue round
        for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer.Body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CollectHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &answer.Headers);
        answer.Error = curl_easy_perform(curl_);
        curl_slist_free_all(list);
        if (answer.Error == CURLE_OK) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.Status);
        long opened = 0;
        curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &opened);
        connections_ += opened;
        return answer;
    }

    // How many connections the handle has opened so far (kept alive: one).
    long ConnectionsOpened() const { return connections_; }

private:
    static size_t Collect(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }
    static size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
        std::string line(data, size * count);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon), value = line.substr(colon + 1);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
            static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name, value);
        }
        return size * count;
    }

    std::string base_;
    std::filesystem::path certificate_;
    CURL* curl_;
    long connections_ = 0;
};

// A self-signed certificate for 127.0.0.1 and localhost, and its key (PEM), as a
// hotel makes one for its LAN.
inline void MakeTestCertificate(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    int status = vt::RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                                 "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key.string(), "-out",
                                 certificate.string()});
    if (status != 0) throw std::runtime_error("openssl could not make the test certificate");
}

}  // namespace portello::test
