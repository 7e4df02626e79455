/*
 * Turns remote-access and signal operations into signed HTTP calls by choosing a method and a path
 * and, where there is one, serialising the body. Functions that return records go through
 * `request`, which decodes the reply; those returning nothing go through `request_empty`, which
 * looks at the status. Nothing is kept between calls. Since these are coroutines, `client` and
 * `key` are held by reference and must outlive the awaited call, while URLs, ids and bodies are
 * copied into the coroutine's frame.
 */
#include "api/remote_access_endpoints.hpp"

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"

namespace kestrion::api {

namespace {

// The request layer recognises a long poll from the path itself, so the choice made here also
// decides `HttpRequest::long_poll`; no separate flag is passed on.
std::string listing_path(std::string path, Listing listing) {
    return listing == Listing::long_poll ? paths::long_poll(path) : path;
}

}  // namespace

boost::asio::awaitable<std::vector<protocol::RemoteAccessRequest>> remote_access_requests(
    const HttpClient& client, const SigningKey& key, std::string base_url, Uuid server, Listing listing) {
    co_return co_await request<std::vector<protocol::RemoteAccessRequest>>(
        client, key, Method::get, std::move(base_url), listing_path(paths::server_remote_access(server), listing));
}

boost::asio::awaitable<protocol::RemoteAccessRequest> request_remote_access(
    const HttpClient& client, const SigningKey& key, std::string base_url, Uuid server,
    protocol::CreateRemoteAccessRequest body) {
    // `json(body)` picks the record template of request.hpp: an exact match beats the conversion
    // that the `nlohmann::json` overload would need.
    co_return co_await request<protocol::RemoteAccessRequest>(client, key, Method::post, std::move(base_url),
                                                              paths::server_remote_access(server), json(body));
}

boost::asio::awaitable<void> stop_all_remote_access(const HttpClient& client, const SigningKey& key,
                                                    std::string base_url, Uuid server) {
    // No request id goes along: the DELETE addresses the same per-server path that the listing
    // reads and the POST creates on.
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::server_remote_access(server));
}

boost::asio::awaitable<protocol::RemoteAccessRequest> remote_access_request(const HttpClient& client,
                                                                            const SigningKey& key,
                                                                            std::string base_url, Uuid request_id) {
    co_return co_await request<protocol::RemoteAccessRequest>(client, key, Method::get, std::move(base_url),
                                                              paths::remote_access(request_id));
}

boost::asio::awaitable<protocol::RemoteAccessRequest> respond_remote_access(
    const HttpClient& client, const SigningKey& key, std::string base_url, Uuid request_id,
    protocol::RespondRemoteAccessRequest body) {
    // The method alone sets this apart from reading and ending the request, which use the same
    // path. A 2xx reply that does not decode as the record still throws, although the server has
    // answered with success.
    co_return co_await request<protocol::RemoteAccessRequest>(client, key, Method::patch, std::move(base_url),
                                                              paths::remote_access(request_id), json(body));
}

boost::asio::awaitable<void> end_remote_access(const HttpClient& client, const SigningKey& key, std::string base_url,
                                               Uuid request_id) {
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::remote_access(request_id));
}

boost::asio::awaitable<protocol::RemoteAccessRequest> update_remote_access_permissions(
    const HttpClient& client, const SigningKey& key, std::string base_url, Uuid request_id,
    protocol::UpdateRemoteAccessPermissions body) {
    // Permissions have their own sub-path, which keeps this PATCH apart from the one in
    // `respond_remote_access`.
    co_return co_await request<protocol::RemoteAccessRequest>(
        client, key, Method::patch, std::move(base_url), paths::remote_access_permissions(request_id), json(body));
}

boost::asio::awaitable<std::vector<protocol::Signal>> list_signals(const HttpClient& client, const SigningKey& key,
                                                                   std::string base_url, Uuid server,
                                                                   Listing listing) {
    co_return co_await request<std::vector<protocol::Signal>>(client, key, Method::get, std::move(base_url),
                                                              listing_path(paths::signals(server), listing));
}

boost::asio::awaitable<protocol::Signal> send_signal(const HttpClient& client, const SigningKey& key,
                                                     std::string base_url, Uuid server, protocol::SendSignal body) {
    // The payload is serialised exactly as the caller filled it in; no sealing happens on the way.
    co_return co_await request<protocol::Signal>(client, key, Method::post, std::move(base_url),
                                                 paths::signals(server), json(body));
}

boost::asio::awaitable<void> ack_signal(const HttpClient& client, const SigningKey& key, std::string base_url,
                                        Uuid signal) {
    // The signal's id is enough here, unlike listing and sending, which need the server's id.
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::signal(signal));
}

}  // namespace kestrion::api
