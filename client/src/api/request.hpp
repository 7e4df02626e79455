#pragma once
// Signed REST requests. Each call makes its own timestamp, nonce and signature and keeps nothing
// afterwards; the client and key are borrowed for the length of the call. A status outside 200 to 299
// fails with "server returned {}: {}".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "protocol/core/blake3.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion::api {

enum class Method { get, post, patch, delete_ };

std::string_view method_name(Method method);

// The reply body as it came.
boost::asio::awaitable<Bytes> request_bytes(const HttpClient& client, const SigningKey& key, Method method,
                                            std::string base_url, std::string path,
                                            std::optional<Bytes> body = std::nullopt);

// Succeeds on any 2xx without reading the reply body.
boost::asio::awaitable<void> request_empty(const HttpClient& client, const SigningKey& key, Method method,
                                           std::string base_url, std::string path,
                                           std::optional<Bytes> body = std::nullopt);

// The signed request itself, for callers that send a body of their own kind (the upload): the five
// signing headers over `path` cut at its first '?' and the given body hash.
HttpRequest signed_request(const SigningKey& key, Method method, std::string_view base_url, std::string_view path,
                           const Blake3Digest& body_hash);

}  // namespace kestrion::api
