// The OpenAPI document of the JSON API against the routes Portello serves: every
// route is documented with its method, every documented operation is served, a
// route that takes an Idempotency-Key says so, and the document Portello serves
// at /v1/openapi.json is the one shipped. (That the document is valid OpenAPI 3
// is checked by the ctest openapi_document_is_valid, with a validator from the
// Debian archive.)
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "ServerTestSupport.h"
#include "http/WebAssetsUnit.h"
#include "protocols/JsonApiUnit.h"

namespace portello::test {
namespace {

using json = nlohmann::json;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(OpenApiDocument, MatchesTheRoutes) {
    const std::string shipped = ReadFile(PORTELLO_OPENAPI_DOCUMENT);
    ASSERT_FALSE(shipped.empty());
    ASSERT_TRUE(FindWebAsset("/v1/openapi.json"));
    EXPECT_EQ(FindWebAsset("/v1/openapi.json")->Bytes, shipped);
    const json document = json::parse(shipped);
    EXPECT_TRUE(document["openapi"].get<std::string>().starts_with("3."));

    std::set<std::pair<std::string, std::string>> documented, served;
    for (const auto& [path, operations] : document["paths"].items())
        for (const auto& [method, operation] : operations.items()) {
            documented.emplace(method, path);
            const bool public_ = operation.contains("security") && operation["security"].empty();
            EXPECT_EQ(public_, path == "/v1/openapi.json") << method << " " << path << ": only the document needs no token";
        }
    for (const TApiRoute& route : ApiRoutes()) {
        const std::string method = Lower(route.Method), path(route.Path);
        served.emplace(method, path);
        ASSERT_TRUE(document["paths"].contains(path)) << path;
        const json& operation = document["paths"][path][method];
        bool key = false;
        for (const json& parameter : operation.value("parameters", json::array()))
            key = key || parameter.value("$ref", "") == "#/components/parameters/IdempotencyKey";
        EXPECT_EQ(key, route.TakesIdempotencyKey) << method << " " << path;
        // The roles the route admits are the ones its description names.
        std::string roles;
        for (TApiRole role : route.Roles) roles += (roles.empty() ? "" : ", ") + std::string(ApiRoleName(role));
        const std::string description = operation.value("description", "");
        if (route.Roles.size() < 3) {
            EXPECT_NE(description.find("Roles: " + roles + "."), std::string::npos) << path;
        }
    }
    served.emplace("get", "/v1/openapi.json");  // served without a token, beside the routes
    EXPECT_EQ(documented, served);
}

}  // namespace
}  // namespace portello::test
