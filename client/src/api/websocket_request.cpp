/*
 * Builds a WebSocket upgrade request from a server's base URL and a request path: it checks both,
 * joins and parses the URL, then signs the path.
 */
#include "api/websocket_request.hpp"

#include <fmt/format.h>

#include "api/signing.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {

WebSocketRequest signed_websocket_request(const SigningKey& key, std::string_view base_url, std::string_view path) {
    std::string mapped;
    if (base_url.starts_with("https://")) {
        mapped = fmt::format("wss://{}", base_url.substr(8));
    } else if (base_url.starts_with("http://")) {
        mapped = fmt::format("ws://{}", base_url.substr(7));
    } else {
        throw Error("server URL must begin with http:// or https://");
    }
    if (!path.starts_with('/')) throw Error(fmt::format("request path must begin with '/': {}", path));

    WebSocketRequest request;
    request.url = join_url(mapped, path);
    request.parsed = parse_url(request.url);
    request.headers = signing_headers(key, "GET", path, blake3_hash({}));
    return request;
}

}  // namespace kestrion::api
