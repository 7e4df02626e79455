/*
 * Builds signed requests, sends them and sorts the outcome into three kinds of failure: no reply,
 * a refusing status, or a success whose body cannot be read. The `request_*` coroutines share one
 * path: `json_request` hashes and signs, `send_for_reply` sends and relabels transport errors, and
 * the caller then checks the status. Keeping the status check outside `send_for_reply` matters,
 * because whatever standard exception is thrown inside it becomes a `NoReplyError`.
 */
#include "api/request.hpp"

#include <exception>

#include <fmt/format.h>

#include "api/endpoint_paths.hpp"
#include "api/reply_text.hpp"
#include "api/request_not_sent.hpp"
#include "api/signing.hpp"
#include "api/status_error.hpp"
#include "api/url.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {


// A missing body and an empty one are treated alike: the hash covers zero bytes and no content
// type is set.
HttpRequest json_request(const SigningKey& key, Method method, std::string_view base_url, std::string_view path,
                         std::optional<Bytes> body) {
    Bytes bytes = body ? std::move(*body) : Bytes{};
    // The hash is taken over the very bytes that are sent, so it has to happen before they are
    // moved into the request.
    HttpRequest request = signed_request(key, method, base_url, path, blake3_hash(bytes));
    request.long_poll = is_long_poll_path(path);
    if (!bytes.empty()) {
        request.headers.push_back({"content-type", "application/json"});
        request.body = std::move(bytes);
    }
    return request;
}

// Changes the type of an error without adding a layer to its chain of causes. `rethrow_if_nested`
// throws the cause, and inside the catch block that cause is the current exception, so
// `throw_with_nested` attaches it directly to the new `Failure`. An error without a cause falls
// through to the plain throw.
template <typename Failure>
[[noreturn]] void rethrow_as(const std::exception& error) {
    const std::string message = error.what();
    try {
        std::rethrow_if_nested(error);
    } catch (...) {
        std::throw_with_nested(Failure(message));
    }
    throw Failure(message);
}

// The same message over the same cause, so the error reads as the transport wrote it; one that never
// reached the server says so still.
[[noreturn]] void rethrow_as_no_reply(const std::exception& error) {
    // Must be tested first: `RequestNotSent` derives from `NoReplyError`, and converting it to the
    // base would lose the fact that the server cannot have acted.
    if (dynamic_cast<const RequestNotSent*>(&error) != nullptr) rethrow_as<RequestNotSent>(error);
    rethrow_as<NoReplyError>(error);
}

boost::asio::awaitable<HttpResponse> send_for_reply(const HttpClient& client, HttpRequest request,
                                                    ReadBody read = ReadBody::always) {
    try {
        co_return co_await client.send(std::move(request), read);
    } catch (const std::exception& error) {
        rethrow_as_no_reply(error);
    }
}

// The reply's status error, with the request it answered so that a log can say which one it was.
StatusError refusal(Method method, std::string_view path, HttpResponse& response) {
    // Moves the body out of `response`, which the caller must not read afterwards.
    return StatusError(response.status, std::move(response.body), response.body_cut, describe_request(method, path));
}

}  // namespace

bool got_no_reply(const std::exception_ptr& failure) {
    // `std::rethrow_exception` must not be given a null pointer, so no failure is answered here.
    // Exceptions not derived from `std::exception` also give false.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return find_cause<NoReplyError>(error) != nullptr;
    } catch (...) {
    }
    return false;
}

std::string_view method_name(Method method) {
    switch (method) {
        case Method::get: return "GET";
        case Method::post: return "POST";
        case Method::patch: return "PATCH";
        case Method::delete_: return "DELETE";
    }
    return "GET";
}

std::string describe_request(Method method, std::string_view path) {
    return fmt::format("{} {}", method_name(method), path);
}

void throw_invalid_response(Method method, std::string_view path) {
    std::string reason = "unknown error";
    try {
        // Rethrows the exception in flight to get at its type and text; with none being handled,
        // this would end the program through `std::terminate`.
        throw;
    } catch (const std::exception& error) {
        reason = one_line(error.what(), longest_reply_text_chars);
    } catch (...) {
    }
    throw InvalidResponseError(fmt::format("invalid server response to {}: {}", describe_request(method, path), reason));
}

Bytes json(const nlohmann::json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

// `path` must not carry a query yet, since '?' is added here. A limit of 50 gives "?limit=50".
std::string history_path(std::string_view path, std::uint8_t limit, std::optional<Uuid> before) {
    if (before) return fmt::format("{}?limit={}&before={}", path, limit, before->to_string());
    return fmt::format("{}?limit={}", path, limit);
}

// The query goes into the URL but not into the signature. The body is left empty: a caller with
// one must attach exactly the bytes behind `body_hash`.
HttpRequest signed_request(const SigningKey& key, Method method, std::string_view base_url, std::string_view path,
                           const Blake3Digest& body_hash) {
    if (!path.starts_with('/')) throw Error(fmt::format("request path must begin with '/': {}", path));
    const std::string_view name = method_name(method);
    return HttpRequest{std::string(name), join_url(base_url, path),
                       signing_headers(key, name, signed_path(path), body_hash), {}};
}

boost::asio::awaitable<Bytes> request_bytes(const HttpClient& client, const SigningKey& key, Method method,
                                            std::string base_url, std::string path, std::optional<Bytes> body) {
    // `path` is lent rather than moved, because `refusal` still needs it to name the request.
    HttpResponse response =
        co_await send_for_reply(client, json_request(key, method, base_url, path, std::move(body)));
    if (!is_success_status(response.status)) throw refusal(method, path, response);
    co_return std::move(response.body);
}

boost::asio::awaitable<Bytes> request_bytes_at_most(const HttpClient& client, const SigningKey& key, Method method,
                                                    std::string base_url, std::string path,
                                                    std::uint64_t max_reply_bytes) {
    HttpRequest request = json_request(key, method, base_url, path, std::nullopt);
    // The limit has to be set before sending, as it applies while the body is being read.
    request.max_reply_body_bytes = max_reply_bytes;
    HttpResponse response = co_await send_for_reply(client, std::move(request));
    if (!is_success_status(response.status)) throw refusal(method, path, response);
    co_return std::move(response.body);
}

boost::asio::awaitable<void> request_empty(const HttpClient& client, const SigningKey& key, Method method,
                                           std::string base_url, std::string path, std::optional<Bytes> body) {
    // `only_on_failure` leaves a successful reply's body unread, yet still fetches the server's
    // explanation for the `StatusError` below.
    HttpResponse response = co_await send_for_reply(
        client, json_request(key, method, base_url, path, std::move(body)), ReadBody::only_on_failure);
    if (!is_success_status(response.status)) throw refusal(method, path, response);
}

}  // namespace kestrion::api
