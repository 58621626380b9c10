// The files Portello serves itself, built into the program (no file to find or
// lose at run time, nothing fetched from elsewhere): the front-desk page — one
// HTML file, its style sheet and its script — and the API's OpenAPI document.
// Their sources are in server/http/web/; the build turns them into data.
#pragma once

#include <optional>
#include <string_view>

namespace portello {

struct TWebAsset {
    std::string_view Path;  // "/", "/desk.css", "/desk.js", "/v1/openapi.json"
    std::string_view ContentType;
    std::string_view Bytes;
};

// The file served at a request path; nullopt for any other path.
std::optional<TWebAsset> FindWebAsset(std::string_view path);

}  // namespace portello
