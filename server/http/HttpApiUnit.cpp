#include "http/HttpApiUnit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "http/WebAssetsUnit.h"
#include "settings/LogFileUnit.h"
#include "values/Conversions.h"

namespace portello {

namespace {

// The page runs only its own script and style, talks only to its own server,
// and is shown in no frame of another site.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

std::optional<std::string> ReadPem(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || text.str().empty()) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    return text.str();
}

std::string AddressText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The bearer token of an Authorization header; empty when there is none.
std::string BearerToken(const THttpRequest& request) {
    auto header = request.Header("authorization");
    if (!header) return {};
    std::string_view value = TrimBlanksAndControls(*header);
    if (value.size() < 7 || !EqualsIgnoreCase(value.substr(0, 7), "Bearer ")) return {};
    return std::string(TrimBlanksAndControls(value.substr(7)));
}

}  // namespace

THttpApi::THttpApi(TServerContext& context, const std::filesystem::path& tokenFile,
                   std::function<bool()> encoderSessionOpen, TFailedAuthentications::TClock failureClock)
    : context_(context),
      tokens_(tokenFile),
      failures_(std::move(failureClock)),
      keys_(context.Store, 24 * 3600),
      api_(context, keys_, std::move(encoderSessionOpen)),
      server_([this](const THttpRequest& request) { return Handle(request); }) {}

bool THttpApi::Start(const THttpApiSettings& settings, const TAllowedClients& allowed) {
    Stop();
    lastError_.clear();
    address_.clear();
    keys_.SetKeepSeconds(int64_t{settings.IdempotencyHours} * 3600);
    THttpServer::TOptions options;
    options.Port = settings.Port;
    options.Allowed = allowed;
    if (settings.Tls()) {
        if (settings.Certificate.empty() || settings.PrivateKey.empty()) {
            lastError_ = "HTTPS needs both Certificate and PrivateKey in [HttpApi]";
            return false;
        }
        auto certificate = ReadPem(settings.Certificate, lastError_);
        if (!certificate) return false;
        auto key = ReadPem(settings.PrivateKey, lastError_);
        if (!key) return false;
        options.CertificatePem = std::move(*certificate);
        options.PrivateKeyPem = std::move(*key);
    }
    options.Address = !settings.Address.empty() ? settings.Address : settings.Tls() ? "0.0.0.0" : "127.0.0.1";
    if (!server_.Start(options)) return false;
    address_ = std::string(server_.Tls() ? "https://" : "http://") + options.Address + ":" +
               std::to_string(server_.Port()) + "/";
    return true;
}

std::string THttpApi::Address() const { return server_.Active() ? address_ : ""; }

THttpResponse THttpApi::Handle(const THttpRequest& request) {
    std::string caller = "-";
    THttpResponse answer = Route(request, caller);
    if (server_.Tls()) answer.Headers.emplace_back("Strict-Transport-Security", "max-age=31536000");
    answer.Headers.emplace_back("X-Content-Type-Options", "nosniff");
    // A retry answered from the kept answer is marked, so that the log does not
    // read as a second card cut.
    const bool replayed = std::any_of(answer.Headers.begin(), answer.Headers.end(),
                                      [](const auto& header) { return header.first == ReplayedHeader; });
    context_.Log.WriteLine("HTTP " + AddressText(request.Client) + " " + caller + " " + request.Method + " " +
                           OnOneLine(TruncateCharacters(IsWellFormedUtf8(request.Path) ? request.Path : "?", 200)) +
                           " " + std::to_string(answer.Status) + (replayed ? " replayed" : ""));
    return answer;
}

THttpResponse THttpApi::Route(const THttpRequest& request, std::string& caller) {
    if (auto asset = FindWebAsset(request.Path)) {
        if (request.Method != "GET" && request.Method != "HEAD") {
            THttpResponse refused = ProblemResponse(405, problem::MethodNotAllowed, "Method not allowed", "only GET is");
            refused.Headers.emplace_back("Allow", "GET, HEAD");
            return refused;
        }
        THttpResponse page{200, std::string(asset->ContentType), std::string(asset->Bytes), {{"Cache-Control", "no-cache"}}};
        if (asset->ContentType.starts_with("text/html")) {
            page.Headers.emplace_back("Content-Security-Policy", kPagePolicy);
            page.Headers.emplace_back("Referrer-Policy", "no-referrer");
        }
        return page;
    }
    if (!request.Path.starts_with("/v1/"))
        return ProblemResponse(404, problem::NotFound, "Not found", "no such resource: " + request.Path);
    if (int wait = failures_.RetryAfterSeconds(request.Client); wait > 0) {
        THttpResponse refused = ProblemResponse(429, problem::TooManyFailures, "Too many failed authentications",
                                                "this address may try again in " + std::to_string(wait) + " seconds");
        refused.Headers.emplace_back("Retry-After", std::to_string(wait));
        return refused;
    }
    std::optional<TApiIdentity> identity = tokens_.Verify(BearerToken(request));
    if (!identity) {
        failures_.Failed(request.Client);
        THttpResponse refused = ProblemResponse(401, problem::Unauthorized, "Unauthorized",
                                                "send a valid token as Authorization: Bearer <token>");
        refused.Headers.emplace_back("WWW-Authenticate", "Bearer realm=\"portello\"");
        return refused;
    }
    caller = identity->Name;
    return api_.Handle(request, *identity);
}

}  // namespace portello
