// THttpApi: Portello's second front door — the JSON API and the front-desk page
// over HTTPS — put together: the listener (THttpServer), the bearer tokens of
// ApiTokens.txt, the rate limit of failed authentications, the idempotency keys
// in the record store, the API itself (TJsonApi) and the page's files.
//
//   /, /desk.css, /desk.js   the front-desk page (no token: it signs in itself)
//   /v1/openapi.json         the API's OpenAPI document (no token)
//   /v1/...                  the API: "Authorization: Bearer <token>"
//
// Every request is logged with its caller's token name (never the token):
//   HTTP 192.168.1.20 desk-1 POST /v1/keys 201
// besides the lines of the door-lock handling the card requests share with the
// XML protocol.
#pragma once

#include <string>

#include "http/FailedAuthenticationsUnit.h"
#include "http/HttpServerUnit.h"
#include "net/AllowedClients.h"
#include "protocols/JsonApiUnit.h"
#include "protocols/ServerContextUnit.h"
#include "settings/ApiTokensUnit.h"
#include "settings/HttpApiSettingsUnit.h"
#include "store/IdempotencyStoreUnit.h"

namespace portello {

class THttpApi {
public:
    // tokenFile: ApiTokens.txt of the program folder.
    THttpApi(TServerContext& context, const std::filesystem::path& tokenFile, std::function<bool()> encoderSessionOpen,
             TFailedAuthentications::TClock failureClock = std::chrono::steady_clock::now);

    // Starts the listener the settings ask for, reading the certificate and key
    // (Port 0: a free port, for tests). Answers true when it listens; false, with
    // the reason in LastError(), otherwise.
    bool Start(const THttpApiSettings& settings, const TAllowedClients& allowed);
    void Stop() { server_.Stop(); }

    bool Active() const { return server_.Active(); }
    int Port() const { return server_.Port(); }
    std::string LastError() const { return lastError_.empty() ? server_.LastError() : lastError_; }
    // "https://0.0.0.0:8443/" or "http://127.0.0.1:8080/"; empty when not listening.
    std::string Address() const;

    // One request, as the listener hands it over (public for the tests).
    THttpResponse Handle(const THttpRequest& request);

private:
    THttpResponse Route(const THttpRequest& request, std::string& caller);

    TServerContext& context_;
    TApiTokenVerifier tokens_;
    TFailedAuthentications failures_;
    TIdempotencyStore keys_;
    TJsonApi api_;
    THttpServer server_;
    std::string address_, lastError_;
};

}  // namespace portello
