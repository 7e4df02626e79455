#pragma once
// The signed WebSocket upgrade: the same five signing headers as a REST request, signed as a GET of
// the whole path (query included) with an empty body.

#include <string>
#include <vector>

#include "api/http_client.hpp"
#include "api/url.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion::api {

// One connection attempt's upgrade request: its timestamp and nonce are fixed when it is built.
struct WebSocketRequest {
    std::string url;                   // ws:// or wss://
    Url parsed;
    std::vector<HttpHeader> headers;   // added after the standard upgrade headers, in this order
};

// Maps "https://" to "wss://" and "http://" to "ws://" (exactly, case-sensitively; anything else fails
// with "server URL must begin with http:// or https://"). Does no input or output.
WebSocketRequest signed_websocket_request(const SigningKey& key, std::string_view base_url, std::string_view path);

}  // namespace kestrion::api
