#pragma once
// Signed REST requests. Each call makes its own timestamp, nonce and signature and keeps nothing
// afterwards; the client and key are borrowed for the length of the call. A status outside 200 to 299
// fails with "server returned {}: {}"; a request that got no reply fails with a NoReplyError.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "protocol/core/blake3.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/error.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::api {

enum class Method { get, post, patch, delete_ };

// A request that got no reply: it could not be sent, no connection came about, the connection was lost
// before the reply came whole, or a time limit ran out. The server may be fine and only out of reach for a while, which a caller that can
// wait tells apart from a reply that refused. Message and causes are those of the transport's error.
class NoReplyError : public Error {
public:
    using Error::Error;
};

// A 2xx reply whose body does not read as what the request asked for: "invalid server response to
// {request}: {the reader's error}", on one line, since the reader's error may quote the reply.
class InvalidResponseError : public Error {
public:
    using Error::Error;
};

// Whether `failure`, or one of its causes, is a NoReplyError.
bool got_no_reply(const std::exception_ptr& failure);

std::string_view method_name(Method method);

// "GET /api/v1/servers": how error messages and logs name a request.
std::string describe_request(Method method, std::string_view path);

// Throws InvalidResponseError for the request with the exception being handled as the reason. Call
// only inside a catch block.
[[noreturn]] void throw_invalid_response(Method method, std::string_view path);

// The reply body as it came.
boost::asio::awaitable<Bytes> request_bytes(const HttpClient& client, const SigningKey& key, Method method,
                                            std::string base_url, std::string path,
                                            std::optional<Bytes> body = std::nullopt);

// The same, for a reply of known size: a body longer than `max_reply_bytes` fails the request before it
// has been read whole, so the reply cannot make the caller hold more.
boost::asio::awaitable<Bytes> request_bytes_at_most(const HttpClient& client, const SigningKey& key, Method method,
                                                    std::string base_url, std::string path,
                                                    std::uint64_t max_reply_bytes);

// Succeeds on any 2xx without reading the reply body.
boost::asio::awaitable<void> request_empty(const HttpClient& client, const SigningKey& key, Method method,
                                           std::string base_url, std::string path,
                                           std::optional<Bytes> body = std::nullopt);

// The reply decoded as T (a record or a list of records); a body that does not read as T fails with
// an InvalidResponseError.
template <typename T>
boost::asio::awaitable<T> request(const HttpClient& client, const SigningKey& key, Method method,
                                  std::string base_url, std::string path, std::optional<Bytes> body = std::nullopt) {
    const Bytes reply = co_await request_bytes(client, key, method, std::move(base_url), path, std::move(body));
    try {
        co_return kestrion::json::from_json_bytes<T>(reply);
    } catch (...) {
        throw_invalid_response(method, path);
    }
}

// A request record's compact JSON text, as a request body.
template <typename T>
Bytes json(const T& record) {
    const std::string text = kestrion::json::to_compact_json(record);
    return Bytes(text.begin(), text.end());
}

// A free-form body; its keys come out in ascending order. Throws the JSON library's error for text
// that is not UTF-8.
Bytes json(const nlohmann::json& value);

// "{path}?limit={limit}", then "&before={id}" when `before` is given.
std::string history_path(std::string_view path, std::uint8_t limit, std::optional<Uuid> before = std::nullopt);

// The signed request itself, for callers that send a body of their own kind (the upload): the five
// signing headers over `path` cut at its first '?' and the given body hash.
HttpRequest signed_request(const SigningKey& key, Method method, std::string_view base_url, std::string_view path,
                           const Blake3Digest& body_hash);

}  // namespace kestrion::api
