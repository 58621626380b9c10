#include "http/WebAssetsUnit.h"

#include <cstddef>

// Made by the build from server/http/web/ (cmake/EmbedFiles.cmake).
extern const unsigned char kWeb_index_html[];
extern const std::size_t kWeb_index_html_size;
extern const unsigned char kWeb_desk_css[];
extern const std::size_t kWeb_desk_css_size;
extern const unsigned char kWeb_desk_js[];
extern const std::size_t kWeb_desk_js_size;
extern const unsigned char kWeb_openapi_json[];
extern const std::size_t kWeb_openapi_json_size;

namespace portello {

namespace {

std::string_view Bytes(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

std::optional<TWebAsset> FindWebAsset(std::string_view path) {
    const TWebAsset assets[] = {
        {"/", "text/html; charset=utf-8", Bytes(kWeb_index_html, kWeb_index_html_size)},
        {"/index.html", "text/html; charset=utf-8", Bytes(kWeb_index_html, kWeb_index_html_size)},
        {"/desk.css", "text/css; charset=utf-8", Bytes(kWeb_desk_css, kWeb_desk_css_size)},
        {"/desk.js", "text/javascript; charset=utf-8", Bytes(kWeb_desk_js, kWeb_desk_js_size)},
        {"/v1/openapi.json", "application/json", Bytes(kWeb_openapi_json, kWeb_openapi_json_size)},
    };
    for (const TWebAsset& asset : assets)
        if (asset.Path == path) return asset;
    return std::nullopt;
}

}  // namespace portello
