#include "ApiClient.h"

#include <curl/curl.h>

#include <stdexcept>

namespace portello::load {

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

TApiClient::TApiClient(std::string base, std::filesystem::path certificate, std::string token)
    : base_(std::move(base)), certificate_(certificate.string()), authorization_("Authorization: Bearer " + token),
      curl_(curl_easy_init()) {
    if (!curl_) throw std::runtime_error("curl_easy_init failed");
}

TApiClient::~TApiClient() { curl_easy_cleanup(curl_); }

long TApiClient::Send(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& idempotencyKey) {
    curl_easy_reset(curl_);  // the connection stays in the handle's cache
    const std::string url = base_ + path;
    answer_.clear();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!body.empty()) {
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl_, CURLOPT_CAINFO, certificate_.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
    curl_slist* headers = curl_slist_append(nullptr, authorization_.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    const std::string key = "Idempotency-Key: " + idempotencyKey;
    if (!idempotencyKey.empty()) headers = curl_slist_append(headers, key.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
    long status = 0;
    if (curl_easy_perform(curl_) == CURLE_OK) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    long opened = 0;
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &opened);
    connections_ += opened;
    return status;
}

}  // namespace portello::load
